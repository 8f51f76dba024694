// How long the supervisor's activity views take at a busy unit's size.
//
// Builds a unit (20 teams, activities spread over three years, 2,000
// approved linked reports, some K9 training) through the program's own
// start-up, at 10,000 and at 100,000 activities, and times five views
// through the command table. Beside each it times the very statements the
// command ran (captured from the connection, parameters filled in) in the
// sqlite3 shell on the same file, so the ratio shows what the command adds
// to the database's own work.
//
// Run by ./scripts/bench.sh; it is not a test and asserts nothing.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "auth/sessions.hpp"
#include "bench_support.hpp"
#include "base/log.hpp"
#include "auth/users.hpp"
#include "commands/command_areas.hpp"
#include "commands/dictation_state.hpp"
#include "commands/shell_handle.hpp"
#include "records/activities.hpp"
#include "startup.hpp"

namespace halvern::bench {
namespace {

constexpr int team_count = 20;
constexpr int linked_report_count = 2000;
constexpr int training_log_count = 2000;
constexpr int command_runs = 31;  // odd, so the median is one run
constexpr int shell_runs = 7;
constexpr int shell_repeats = 20;  // statements run this many times per shell process

class BenchShell : public ShellHandle {
public:
    fs::path app_data_dir() const override { return fs::temp_directory_path(); }
    void emit(const std::string&, const json::Value&) override {}
    bool has_windows() const override { return false; }
};

// The 36 months of the data: 2023-01 to 2025-12.
std::string month_text(int index) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", 2023 + index / 12, index % 12 + 1);
    return text;
}

// A unit's records at one size. The generator is seeded, so every run
// builds the same unit; it has nothing to do with the program's random
// source.
struct Unit {
    fs::path home;
    std::unique_ptr<AppState> state;
    std::string token;
    std::string team_id;  // the team whose statistics are timed
};

void run_insert(Statement& statement, const SqlValues& values) {
    must(bind_parameters(statement, values).ok(), "bind failed");
    auto done = execute_prepared(statement);
    must(done.ok(), done ? "" : done.error().text());
}

Unit build_unit(int activities) {
    Unit unit;
    unit.home = fs::temp_directory_path() / ("halvern-bench-" + std::to_string(activities) + "-" +
                                             std::to_string(getpid()));
    fs::remove_all(unit.home);
    fs::create_directories(unit.home);
    setenv("HOME", unit.home.c_str(), 1);
    unsetenv("LOCALAPPDATA");
    std::ostringstream startup_log;
    ScopedLogOutput quiet(startup_log);
    auto started = start_up();
    must(started.ok(), started ? "" : started.error());
    unit.state = std::move(*started);

    auto guard = unit.state->db.lock();
    must(guard.ok(), "lock");
    Database& db = **guard;
    auto supervisor = insert_user(db, "bench-supervisor", "bench-password", "Bench Supervisor",
                                  records::UserRole::Supervisor, std::nullopt);
    must(supervisor.ok(), "supervisor account");
    auto session = create_session(db, supervisor->id);
    must(session.ok(), "session");
    unit.token = session->token;

    must(execute_statement(db, "BEGIN").ok(), "begin");
    std::mt19937_64 rng(20251216 + activities);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    auto flag = [&](int percent) { return pick(100) < percent ? 1 : 0; };
    // Dates spread evenly over 2023-01-01 to 2025-12-31; a fifth carry a time.
    auto date = [&]() {
        int month = pick(36);
        char text[32];
        if (pick(5) == 0)
            std::snprintf(text, sizeof text, "%s-%02dT%02d:%02d", month_text(month).c_str(), pick(28) + 1, pick(24),
                          pick(60));
        else
            std::snprintf(text, sizeof text, "%s-%02d", month_text(month).c_str(), pick(28) + 1);
        return std::string(text);
    };

    std::vector<std::string> teams, handlers;
    {
        auto user = prepare_statement(db, "INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
                                          "VALUES (?1, ?2, 'not-a-hash', ?3, 'handler', '2023-01-01T00:00:00+00:00')");
        auto team = prepare_statement(db, "INSERT INTO teams (id, handler_id, handler_name, k9_name, status, created_at, "
                                          "updated_at) VALUES (?1, ?2, ?3, ?4, 'active', 'then', 'then')");
        must(user.ok() && team.ok(), "prepare teams");
        for (int k = 0; k < team_count; ++k) {
            std::string n = std::to_string(k);
            handlers.push_back("bench-handler-" + n);
            teams.push_back("bench-team-" + n);
            run_insert(*user, {handlers.back(), "handler" + n, "Handler " + n});
            run_insert(*team, {teams.back(), handlers.back(), "Handler " + n, "K9 " + n});
        }
    }
    unit.team_id = teams[7];

    const char* environments[] = {"business", "residence", "vehicle", "vehicle,business", "Residence,yard", "open"};
    auto patrol = prepare_statement(
        db, "INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, case_number, environment, "
            "environment_counts, total_areas, locate, guard_and_bark, surrender, apprehension, notes, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '{}', ?7, ?8, ?9, ?10, ?11, NULL, ?12)");
    auto track = prepare_statement(
        db, "INSERT INTO tracks (id, team_id, handler_id, activity_date, case_number, subject_type, locate, "
            "apprehension, guard_and_bark, surrender, notes, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'bench', ?11)");
    auto detection = prepare_statement(
        db, "INSERT INTO detections (id, team_id, handler_id, activity_date, case_number, specialty, environment, "
            "quantity, traffic_stop, search_warrant, alerts, alert_count, contraband_located, "
            "contraband_description, notes, created_at) "
            "VALUES (?1, ?2, ?3, ?4, NULL, 'narcotics', ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL, NULL, ?12)");
    auto activity = prepare_statement(
        db, "INSERT INTO handler_activities (id, team_id, handler_id, activity_date, arrests, cases_taken, "
            "citations_issued, vehicles_towed, notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9)");
    auto protection = prepare_statement(
        db, "INSERT INTO handler_protections (id, team_id, handler_id, activity_date, case_number, "
            "incident_description, notes, created_at) VALUES (?1, ?2, ?3, ?4, NULL, 'bench incident', NULL, ?5)");
    must(patrol.ok() && track.ok() && detection.ok() && activity.ok() && protection.ok(), "prepare activities");
    const std::string created = "2025-12-31T12:00:00+00:00";
    for (int k = 0; k < activities; ++k) {
        int t = pick(team_count);
        std::string id = "bench-" + std::to_string(k);
        // About 30 % patrol searches, 20 % tracks, 25 % detections, 15 %
        // handler activities and 10 % protections.
        int kind = pick(100);
        if (kind < 30)
            run_insert(*patrol, {id, teams[t], handlers[t], date(), "C-" + std::to_string(k),
                                     environments[pick(6)], pick(4), flag(40), flag(15), flag(10), flag(20), created});
        else if (kind < 50)
            run_insert(*track, {id, teams[t], handlers[t], date(), std::nullopt,
                                    pick(2) ? "suspect" : "missing_person", flag(45), flag(25), flag(10), flag(10),
                                    created});
        else if (kind < 75)
            run_insert(*detection, {id, teams[t], handlers[t], date(), environments[pick(6)], pick(5) + 1,
                                        flag(50), flag(20), flag(60), pick(4), flag(30), created});
        else if (kind < 90)
            run_insert(*activity, {id, teams[t], handlers[t], date(), pick(3), pick(3), pick(5), pick(2), created});
        else
            run_insert(*protection, {id, teams[t], handlers[t], date(), created});
    }

    auto training = prepare_statement(
        db, "INSERT INTO k9_training_logs (id, team_id, training_date, training_types, performance_rating, "
            "duration_minutes, created_by, created_at, updated_at) VALUES (?1, ?2, ?3, 'obedience', 'good', ?4, ?5, "
            "?6, ?6)");
    must(training.ok(), "prepare training");
    for (int k = 0; k < training_log_count; ++k) {
        int t = pick(team_count);
        run_insert(*training, {"bench-training-" + std::to_string(k), teams[t], date(), 15 + pick(90),
                                   handlers[t], created});
    }

    // Each linked machine sends one review a month; 56 machines cover 2,000.
    auto report = prepare_statement(
        db, "INSERT INTO linked_reports (id, source_device_id, handler_name, month, metrics_json, approved_at) "
            "VALUES (?1, ?2, 'Remote Handler', ?3, ?4, ?5)");
    must(report.ok(), "prepare linked reports");
    for (int k = 0; k < linked_report_count; ++k) {
        records::ActivityCounts counts;
        counts.patrol_searches = pick(20);
        counts.tracks = pick(10);
        counts.detections = pick(15);
        counts.locates = pick(8);
        counts.apprehensions = pick(5);
        counts.patrol_apprehensions = pick(3);
        counts.alerts = pick(12);
        counts.contraband = pick(6);
        counts.contraband_alerts = pick(4);
        counts.searches = pick(30);
        counts.arrests = pick(4);
        counts.training_minutes = pick(600);
        std::string metrics = json::to_compact(records::to_json(records::analytics_from_counts(counts)));
        run_insert(*report, {"bench-report-" + std::to_string(k), "device-" + std::to_string(k / 36),
                                 month_text(k % 36), metrics, created});
    }
    must(execute_statement(db, "COMMIT").ok(), "commit");
    must(execute_statement(db, "ANALYZE").ok(), "analyze");
    return unit;
}

// ---- Timing ----

struct Call {
    std::string label;
    std::string command;
    json::Object args;  // the token is added
};

// One call through the table: its time in milliseconds, or ends the bench
// when the command answers an error.
double time_call(const CommandContext& context, const std::string& command, const json::Value& args) {
    bool answered = false;
    std::string error;
    CommandReply reply{[&](json::Value) { answered = true; }, [&](std::string text) {
                           answered = true;
                           error = std::move(text);
                       }};
    auto start = Clock::now();
    dispatch_command(command_table(), context, command, args, std::move(reply));
    auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    must(answered && error.empty(), command + " answered: " + error);
    return elapsed;
}

// The statements one call runs, each with its parameters written in.
std::vector<std::string> statements_of(Unit& unit, const CommandContext& context, const std::string& command,
                                       const json::Value& args) {
    sqlite3* handle = nullptr;
    {
        auto guard = unit.state->db.lock();
        must(guard.ok(), "lock");
        handle = (*guard)->handle();
    }
    return statements_run(handle, [&] { time_call(context, command, args); });
}

struct Measured {
    int rows;
    std::string label;
    double command_ms;
    double shell_ms;
    std::size_t statements;
    double target_ms;
};

std::vector<Measured> measure(int activities) {
    std::cerr << "building a unit of " << activities << " activities...\n";
    Unit unit = build_unit(activities);
    DictationState dictation;
    BenchShell shell;
    const CommandContext context{*unit.state, dictation, shell};
    const fs::path database = unit.home / ".halvern" / "handler.db";
    const std::vector<std::pair<Call, double>> calls = {
        {{"get_recent_activities (limit 50)", "get_recent_activities", {{"limit", 50}}}, 5},
        {{"get_activity_analytics (2025-06)", "get_activity_analytics", {{"month", "2025-06"}}}, 30},
        {{"get_activity_analytics (all months)", "get_activity_analytics", {}}, 30},
        {{"get_activity_trends (2025-12)", "get_activity_trends", {{"month", "2025-12"}}}, 30},
        {{"get_team_activity_stats (2025-06)", "get_team_activity_stats",
          {{"teamId", unit.team_id}, {"month", "2025-06"}}},
         30},
        {{"get_team_activity_stats (all months)", "get_team_activity_stats", {{"teamId", unit.team_id}}}, 30},
    };
    std::vector<Measured> results;
    for (const auto& [call, target] : calls) {
        json::Object args = call.args;
        args.set("token", unit.token);
        const json::Value value(args);
        for (int k = 0; k < 3; ++k) time_call(context, call.command, value);  // warm the page cache
        std::vector<double> times;
        for (int k = 0; k < command_runs; ++k) times.push_back(time_call(context, call.command, value));
        auto statements = statements_of(unit, context, call.command, value);
        double shell = shell_median(database, unit.home, statements, shell_runs, shell_repeats);
        results.push_back({activities, call.label, median(times), shell, statements.size(), target});
    }
    unit.state.reset();
    // HALVERN_BENCH_KEEP keeps the unit's file for a look at the plans.
    if (std::getenv("HALVERN_BENCH_KEEP"))
        std::cerr << "kept " << database << "\n";
    else
        fs::remove_all(unit.home);
    return results;
}

}  // namespace
}  // namespace halvern::bench

int main() {
    using namespace halvern::bench;
    std::vector<Measured> all;
    for (int rows : {10000, 100000}) {
        auto measured = measure(rows);
        all.insert(all.end(), measured.begin(), measured.end());
    }
    std::printf("Medians of %d calls through the command table, and of the same statements in the sqlite3 shell\n"
                "(%d processes of %d repeats each, less the shell's start). 20 teams, %d linked reports.\n\n",
                command_runs, shell_runs, shell_repeats, linked_report_count);
    std::printf("| activities | command | statements | command ms | sqlite3 ms | ratio | target |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---|\n");
    bool met = true;
    for (const auto& m : all) {
        double ratio = m.shell_ms > 0 ? m.command_ms / m.shell_ms : 0;
        bool within = m.rows != 100000 || (m.command_ms <= m.target_ms && ratio <= 1.5);
        if (!within) met = false;
        std::printf("| %d | %s | %zu | %.3f | %.3f | %.2f | %s%.0f ms, 1.5x%s |\n", m.rows, m.label.c_str(),
                    m.statements, m.command_ms, m.shell_ms, ratio, m.rows == 100000 ? "<= " : "(", m.target_ms,
                    m.rows == 100000 ? (within ? ": met" : ": MISSED") : " at 100,000)");
    }
    std::printf("\n%s\n", met ? "Every target met at 100,000 activities." : "Some targets missed (see MISSED).");
    return 0;
}
