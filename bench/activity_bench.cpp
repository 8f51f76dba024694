// How long the supervisor's activity views take at a busy unit's size.
//
// Builds a unit (20 teams, activities spread over three years, 2,000
// approved linked reports, some K9 training) through the program's own
// start-up and connection, at 10,000 and at 100,000 activities, and closes
// it: the file is as the program leaves it (no ANALYZE unless the program
// runs one). Then halvern-headless starts on it and six views are timed
// through it, request written, answer read back. Beside each is the SQL
// floor: the very statements the command ran (captured from a connection,
// parameters filled in) prepared once and run on the same file through the
// same SQLite (halvern-sql-floor).
//
// HALVERN_BENCH_BASELINE=<another halvern-headless> times that program too,
// in turn with this one, on a copy of the unit's file without its
// statistics (as a program that never made them would have it).
//
// Run by ./scripts/bench.sh; it is not a test and asserts nothing.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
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

// build_unit times the team at index 7, so this must stay at 8 or more.
constexpr int team_count = 20;
constexpr int linked_report_count = 2000;
constexpr int training_log_count = 2000;
constexpr int floor_runs = 7;      // odd, so the median is one run
// Keep this a multiple of floor_runs. A block makes 35 / 7 = 5 calls and the integer division
// drops a remainder: 36 would still give 35 calls while the report printed 36.
constexpr int command_runs = 35;  // in floor_runs blocks

// The front end that statements_of gives to a command run inside this process: emitted events are
// dropped and no windows are reported.
class BenchShell : public ShellHandle {
public:
    fs::path app_data_dir() const override { return fs::temp_directory_path(); }
    void emit(const std::string&, const json::Value&) override {}
    bool has_windows() const override { return false; }
};

// The 36 months of the data: 2023-01 to 2025-12.
std::string month_text(int index) {
    // Index 0 gives 2023-01 and index 35 gives 2025-12 (35 / 12 = 2 years on, 35 % 12 + 1 = month
    // 12). The zero padding makes text order the same as date order.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", 2023 + index / 12, index % 12 + 1);
    return text;
}

// A unit's records at one size. The generator is seeded, so every run
// builds the same unit; it has nothing to do with the program's random
// source.
struct Unit {
    fs::path home;
    // Owns the open database. measure resets it before the file is copied or served by another
    // process, so it is null from then on.
    std::unique_ptr<AppState> state;
    std::string token;
    std::string team_id;  // the team whose statistics are timed
};

// Runs an already prepared INSERT once more with new values, which must stand in the order of ?1,
// ?2 and so on. A failed bind or insert ends the whole run, so nothing is measured on a
// half-filled unit.
void run_insert(Statement& statement, const SqlValues& values) {
    must(bind_parameters(statement, values).ok(), "bind failed");
    auto done = execute_prepared(statement);
    // The message argument is built even on success, so error() is asked for only when there is an
    // error.
    must(done.ok(), done ? "" : done.error().text());
}

// Starts the program's own state in a fresh folder, makes a supervisor with a session through the
// program's functions, then writes the bulk rows with plain INSERTs in one transaction. The state
// is returned still open.
Unit build_unit(int activities) {
    Unit unit;
    // The size and the process id in the name keep the two units, and benchmarks running side by
    // side, apart.
    unit.home = fs::temp_directory_path() / ("halvern-bench-" + std::to_string(activities) + "-" +
                                             std::to_string(getpid()));
    fs::remove_all(unit.home);
    fs::create_directories(unit.home);
    // HOME has to point here before start_up, since measure expects the database at
    // .halvern/handler.db under this folder. Without it the rows would go into the database of
    // whoever runs the benchmark.
    setenv("HOME", unit.home.c_str(), 1);
    unsetenv("LOCALAPPDATA");
    std::ostringstream startup_log;
    ScopedLogOutput quiet(startup_log);
    auto started = start_up();
    must(started.ok(), started ? "" : started.error());
    unit.state = std::move(*started);

    // Held until the function returns. The guard and the statements below are declared after unit,
    // so they are gone before the caller can reset the state they depend on.
    auto guard = unit.state->db.lock();
    must(guard.ok(), "lock");
    Database& db = **guard;
    auto supervisor = insert_user(db, "bench-supervisor", "bench-password", "Bench Supervisor",
                                  records::UserRole::Supervisor, std::nullopt);
    must(supervisor.ok(), "supervisor account");
    auto session = create_session(db, supervisor->id);
    must(session.ok(), "session");
    unit.token = session->token;

    // One transaction for the rows that follow. Left to themselves, the inserts would each be a
    // commit of their own, which is far slower at 100,000 rows.
    must(execute_statement(db, "BEGIN").ok(), "begin");
    // The size is part of the seed, so the two units are drawn from different sequences and the
    // small one is not a prefix of the large one.
    std::mt19937_64 rng(20251216 + activities);
    // Gives 0 to n - 1; n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    // flag(40) is 1 for the picks 0 to 39, so about 40 times in 100.
    auto flag = [&](int percent) { return pick(100) < percent ? 1 : 0; };
    // Dates spread evenly over 2023-01-01 to 2025-12-31; a fifth carry a time.
    auto date = [&]() {
        // Days stop at 28 so that February is valid too. Results look like 2024-02-07 or, with a
        // time, 2024-02-07T09:05.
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
        // These accounts exist for teams and activities to refer to. The session used for timing
        // belongs to the supervisor, so the hash column needs no real hash.
        auto user = prepare_statement(db, "INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
                                          "VALUES (?1, ?2, 'not-a-hash', ?3, 'handler', '2023-01-01T00:00:00+00:00')");
        auto team = prepare_statement(db, "INSERT INTO teams (id, handler_id, handler_name, k9_name, status, created_at, "
                                          "updated_at) VALUES (?1, ?2, ?3, ?4, 'active', 'then', 'then')");
        must(user.ok() && team.ok(), "prepare teams");
        for (int k = 0; k < team_count; ++k) {
            std::string n = std::to_string(k);
            // handlers[k] and teams[k] are filled together, so one index later picks a team and
            // its own handler.
            handlers.push_back("bench-handler-" + n);
            teams.push_back("bench-team-" + n);
            run_insert(*user, {handlers.back(), "handler" + n, "Handler " + n});
            run_insert(*team, {teams.back(), handlers.back(), "Handler " + n, "K9 " + n});
        }
    }
    unit.team_id = teams[7];

    // The patrol and detection inserts index this array with pick(6), so a change of its length
    // must be made there as well. It mixes single names, comma-joined lists and a capitalised
    // spelling.
    const char* environments[] = {"business", "residence", "vehicle", "vehicle,business", "Residence,yard", "open"};
    auto patrol = prepare_statement(
        db, "INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, case_number, environment, "
            "environment_counts, total_areas, locate, guard_and_bark, surrender, apprehension, notes, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '{}', ?7, ?8, ?9, ?10, ?11, NULL, ?12)");
    // The outcome columns come in another order than for patrol searches: apprehension is ?8 here,
    // before guard_and_bark and surrender. They are all 0 or 1, so values in the wrong order would
    // be stored without an error.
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
        // The limits add up: 0-29, 30-49, 50-74, 75-89 and 90-99 give the shares above. Braced
        // values are evaluated left to right, so adding or moving a pick changes the rows that
        // follow.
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
        // Six values fill seven columns, because ?6 serves both created_at and updated_at.
        // Durations run from 15 to 104 minutes.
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
        // The program's own functions turn the counts into the stored JSON, so the reports have
        // the shape its analytics produce.
        std::string metrics = json::to_compact(records::to_json(records::analytics_from_counts(counts)));
        // Dividing by 36 gives the device and the remainder gives the month, so no device has two
        // reports for one month. Report 75 is device-2 (75 / 36) and 2023-04 (75 % 36 = 3).
        run_insert(*report, {"bench-report-" + std::to_string(k), "device-" + std::to_string(k / 36),
                                 month_text(k % 36), metrics, created});
    }
    must(execute_statement(db, "COMMIT").ok(), "commit");
    return unit;
}

// ---- Timing ----

struct Call {
    std::string label;
    std::string command;
    json::Object args;  // the token is added
    // Checked against the median at 100,000 activities; at 10,000 it is just printed.
    double target_ms;
};

// The views to time, in the order of the report. main pairs the two sizes by position, so the list
// must have the same length and order for both. Leaving out month is how the "all months" views
// are asked for.
std::vector<Call> calls_for(const std::string& team_id) {
    return {
        {"get_recent_activities (limit 50)", "get_recent_activities", {{"limit", 50}}, 5},
        {"get_activity_analytics (2025-06)", "get_activity_analytics", {{"month", "2025-06"}}, 30},
        {"get_activity_analytics (all months)", "get_activity_analytics", {}, 30},
        {"get_activity_trends (2025-12)", "get_activity_trends", {{"month", "2025-12"}}, 5},
        {"get_team_activity_stats (2025-06)", "get_team_activity_stats", {{"teamId", team_id}, {"month", "2025-06"}},
         0.5},
        {"get_team_activity_stats (all months)", "get_team_activity_stats", {{"teamId", team_id}}, 30},
    };
}

// Builds one request on one line, as the server reads line by line. The id is fixed at 1 because
// calls are made one at a time, and time_call looks for that id in the answer.
std::string request_line(const Call& call, const std::string& token) {
    json::Object args = call.args;
    args.set("token", token);
    return json::to_compact(json::Object{{"id", 1}, {"cmd", call.command}, {"args", json::Value(args)}}) + "\n";
}

// One call through the program: the request written, the answer read, in ms.
double time_call(LineServer& server, const std::string& line) {
    // The line is built beforehand and the answer is checked after the clock is read, so neither
    // is counted. The next line must be the answer to this request: start-up lines have to be read
    // off first.
    auto start = Clock::now();
    server.send(line);
    std::string answer = server.next_line();
    double elapsed = ms_since(start);
    // An error answer, or the empty string that means the server has gone, ends the run here
    // instead of being timed as a fast call.
    must(answer.starts_with(R"({"id":1,"ok")"), "answered: " + answer.substr(0, 200));
    return elapsed;
}

// The statements one call runs, each with its parameters written in, from a
// connection of this process on the same file.
std::vector<std::string> statements_of(AppState& state, const std::string& command, const json::Value& args) {
    DictationState dictation;
    BenchShell shell;
    const CommandContext context{state, dictation, shell};
    sqlite3* handle = nullptr;
    {
        // The block ends the lock before dispatch_command runs, which leaves the command free to
        // take it. The raw handle stays valid as long as state does.
        auto guard = state.db.lock();
        must(guard.ok(), "lock");
        handle = (*guard)->handle();
    }
    return statements_run(handle, [&] {
        std::string error;
        // The result is thrown away, as the traced SQL is what is wanted. An error is kept and
        // checked once dispatch_command returns, so a refused command cannot pass for one with few
        // statements.
        CommandReply reply{[](json::Value) {}, [&](std::string text) { error = std::move(text); }};
        dispatch_command(command_table(), context, command, args, std::move(reply));
        must(error.empty(), command + " answered: " + error);
    });
}

struct Program {
    // Also the key into homes, servers, tokens, times and Measured::ms, so it must be the same
    // text everywhere.
    std::string name;  // "now" or "before"
    fs::path path;
};

// One line of the report: a view at one size, with the medians for the floor and for each program.
struct Measured {
    int rows;
    std::string label;
    std::size_t statements;
    double floor_ms;
    double target_ms;
    std::map<std::string, double> ms;  // by program
};

// Builds the unit, closes it, makes the copy for a baseline, starts the servers and then times
// view after view. The order matters: the copy has to come after the close and before a server
// opens the file.
std::vector<Measured> measure(int activities, const std::vector<Program>& programs) {
    std::cerr << "building a unit of " << activities << " activities...\n";
    Unit unit = build_unit(activities);
    // The copy below takes just the main database file, so the connection must be closed first for
    // the file to hold everything.
    unit.state.reset();  // closed as the program closes it
    const fs::path database = unit.home / ".halvern" / "handler.db";
    std::map<std::string, fs::path> homes{{"now", unit.home}};
    if (programs.size() > 1) {
        fs::path home = unit.home.string() + "-before";
        fs::remove_all(home);
        fs::create_directories(home / ".halvern");
        fs::copy_file(database, home / ".halvern" / "handler.db");
        sqlite3* db = nullptr;
        must(sqlite3_open((home / ".halvern" / "handler.db").c_str(), &db) == SQLITE_OK, "open the copy");
        // sqlite_stat1 is where ANALYZE keeps its figures. Without it SQLite plans with its
        // built-in estimates. IF EXISTS covers a file that has none.
        sqlite3_exec(db, "DROP TABLE IF EXISTS sqlite_stat1", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        homes["before"] = home;
    }

    std::map<std::string, std::unique_ptr<LineServer>> servers;
    std::map<std::string, std::string> tokens;
    for (const auto& program : programs) {
        // A server gets its own home and stays up for all the views, so process start is not part
        // of the timings.
        servers[program.name] = std::make_unique<LineServer>(std::vector<std::string>{program.path.string()},
                                                             homes[program.name]);
        tokens[program.name] = unit.token;  // the session is in the file
        // Past the start-up lines: the first answer.
        servers[program.name]->send(R"({"id":1,"cmd":"security_status","args":{}})" "\n");
        must(servers[program.name]->next_answer().starts_with(R"({"id":1,"ok")"), program.name + " did not start");
    }

    // This process's own connection, after the program's start, to see the statements.
    setenv("HOME", unit.home.c_str(), 1);
    std::ostringstream quiet_log;
    ScopedLogOutput quiet(quiet_log);
    // Used to capture the statements, not for timing. It opens the same file as the "now" server
    // and stays open until the timings are done.
    auto in_process = start_up();
    must(in_process.ok(), "in-process start-up failed");

    std::vector<Measured> results;
    for (const auto& call : calls_for(unit.team_id)) {
        // The statement count and the two kinds of median start empty and are filled in below.
        Measured m{activities, call.label, 0, 0, call.target_ms, {}};
        json::Object args = call.args;
        args.set("token", unit.token);
        auto statements = statements_of(**in_process, call.command, json::Value(args));
        m.statements = statements.size();
        // Worked out once per view, so the blocks all repeat the statements equally often and
        // their floors can be compared.
        const int repeats = floor_repeats(database, unit.home, statements);

        std::map<std::string, std::vector<double>> times;
        std::map<std::string, std::string> lines;
        for (const auto& program : programs) {
            lines[program.name] = request_line(call, tokens[program.name]);
            for (int k = 0; k < 3; ++k) time_call(*servers[program.name], lines[program.name]);  // warm caches
        }
        // The programs and the floor take turns, call by call and block by
        // block, so a noisy machine slows them alike.
        std::vector<double> floors;
        for (int block = 0; block < floor_runs; ++block) {
            // Five calls to each program, taking turns, then one floor run. After seven blocks
            // there are 35 times per program and seven floors.
            for (int k = 0; k < command_runs / floor_runs; ++k)
                for (const auto& program : programs)
                    times[program.name].push_back(time_call(*servers[program.name], lines[program.name]));
            floors.push_back(floor_median(database, unit.home, statements, 1, repeats));
        }
        for (const auto& program : programs) m.ms[program.name] = median(times[program.name]);
        m.floor_ms = median(floors);
        results.push_back(std::move(m));
    }
    // The connection is closed and the servers are ended before the folders go. clear() runs the
    // LineServer destructors, which wait for the processes to exit.
    in_process->reset();
    servers.clear();
    // HALVERN_BENCH_KEEP keeps the unit's files for a look at the plans.
    if (std::getenv("HALVERN_BENCH_KEEP")) {
        std::cerr << "kept " << database << "\n";
    } else {
        for (const auto& [name, home] : homes) fs::remove_all(home);
    }
    return results;
}

}  // namespace
}  // namespace halvern::bench

int main() {
    using namespace halvern::bench;
    // Writing to a server that has died would otherwise kill this process by signal. Ignored, the
    // write fails and LineServer::send can report it.
    signal(SIGPIPE, SIG_IGN);
    std::vector<Program> programs = {{"now", own_folder() / "halvern-headless"}};
    // A variable that is set but empty counts as not set.
    if (const char* baseline = std::getenv("HALVERN_BENCH_BASELINE"); baseline && *baseline)
        programs.push_back({"before", baseline});
    for (const auto& program : programs) must(fs::exists(program.path), "no program at " + program.path.string());
    const bool baseline = programs.size() > 1;

    std::vector<Measured> all;
    // The small size must come first: the growth table takes the first half of the results as
    // small and the second half as large.
    for (int rows : {10000, 100000}) {
        auto measured = measure(rows, programs);
        all.insert(all.end(), measured.begin(), measured.end());
    }
    std::printf("Medians of %d calls through halvern-headless (request written, answer read), beside the SQL floor:\n"
                "the same statements prepared once, one read transaction a repetition, through the same SQLite\n"
                "(halvern-sql-floor, median of %d runs taken in turn with the calls). 20 teams, %d linked reports;\n"
                "the file as the program left it.\n",
                command_runs, floor_runs, linked_report_count);
    if (baseline) std::printf("before: %s (on a copy of the file without statistics)\n", programs[1].path.c_str());
    std::printf("\n| activities | command | statements | halvern ms | SQL floor ms | halvern / floor |%s target |\n",
                baseline ? " before ms | before / halvern |" : "");
    std::printf("|---:|---|---:|---:|---:|---:|%s---|\n", baseline ? "---:|---:|" : "");
    bool met = true;
    for (const auto& m : all) {
        double now = m.ms.at("now");
        // Targets count at 100,000 activities alone, so a slow view at 10,000 does not clear met.
        bool at_size = m.rows == 100000;
        bool within = !at_size || now <= m.target_ms;
        if (!within) met = false;
        // A floor of zero prints a ratio of 0 instead of dividing by it.
        std::printf("| %d | %s | %zu | %.3f | %.3f | %.2f |", m.rows, m.label.c_str(), m.statements, now, m.floor_ms,
                    m.floor_ms > 0 ? now / m.floor_ms : 0);
        // Above 1 means the present program is faster: 12 ms before and 4 ms now print 3.00.
        if (baseline) std::printf(" %.3f | %.2f |", m.ms.at("before"), m.ms.at("before") / now);
        if (at_size)
            std::printf(" <= %g ms: %s |\n", m.target_ms, within ? "met" : "MISSED");
        else
            std::printf(" (<= %g ms at 100,000) |\n", m.target_ms);
    }

    // Growth from 10,000 to 100,000: ten times the rows, at most eleven times the time.
    std::printf("\nGrowth from 10,000 to 100,000 activities (target <= x11)\n\n");
    std::printf("| command | halvern x | SQL floor x |%s target |\n", baseline ? " before x |" : "");
    std::printf("|---|---:|---:|%s---|\n", baseline ? "---:|" : "");
    const std::size_t views = all.size() / 2;
    for (std::size_t k = 0; k < views; ++k) {
        const Measured& small = all[k];
        const Measured& large = all[k + views];
        // For example, 2 ms growing to 18 ms is x9.0 and met; 2 ms growing to 24 ms is x12.0 and
        // missed, which clears met even if the time itself is within its target.
        double growth = large.ms.at("now") / small.ms.at("now");
        if (growth > 11) met = false;
        std::printf("| %s | %.1f | %.1f |", small.label.c_str(), growth, large.floor_ms / small.floor_ms);
        if (baseline) std::printf(" %.1f |", large.ms.at("before") / small.ms.at("before"));
        std::printf(" <= x11: %s |\n", growth <= 11 ? "met" : "MISSED");
    }
    std::printf("\n%s\n", met ? "Every target met." : "Some targets missed (see MISSED).");
    // Missed targets show in the text alone. The status is 1 when must stopped the run because a
    // step failed.
    return 0;
}
