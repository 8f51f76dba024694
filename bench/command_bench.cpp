// What the command path costs beside what it cannot help: each call through
// halvern-headless against a trivial JSON-lines echo over the same pipes
// (halvern-pipe-echo, answering the same bytes) and against the SQL floor
// (the call's statements prepared once, halvern-sql-floor); and a start of
// the program on a new and on an existing data folder against
// `sqlite3 handler.db 'select 1'`.
//
// Calls: security_status, get_current_user, get_all_users at 200 accounts and
// get_teams at 10, 50 and 200 teams; each one at a time (a request, then its
// answer) and pipelined (a batch of requests written at once). Every time is
// a median; the servers take turns block by block, so a noisy machine
// disturbs them alike and the ratios hold.
//
// A stored 16 MiB report image read back through read_report_image.
//
// Starts beside a store that grows: an existing start with 100 and with
// 10,000 stored copies; the first start that takes over an earlier store
// (a launch folder's halvern_files) of 4,000 and of 8,000 copies, half of
// them named by rows, the first against `cp -a` of the same earlier store
// followed by `sync`; a later start beside that earlier store against
// one from elsewhere; and the first start over 1,000 linked and over 1,000
// copied earlier copies right after another process wrote 1 GiB to the same
// disk, against the same start alone.
//
// HALVERN_BENCH_BASELINE=<another halvern-headless> measures that program
// too, side by side, on data folders of its own (the journal mode is part of
// the file, so the two never share one).
//
// Run by ./scripts/bench.sh; it is not a test and asserts nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"
#include "bench_support.hpp"
#include "commands/command_areas.hpp"
#include "commands/dictation_state.hpp"
#include "commands/shell_handle.hpp"
#include "startup.hpp"

extern char** environ;

namespace halvern::bench {
namespace {

constexpr int start_runs = 7;
constexpr int blocks = 10;            // turns each server takes per call
constexpr int account_count = 200;    // the three default accounts among them
constexpr int team_counts[] = {10, 50, 200};

struct Program {
    std::string name;  // "now" or "before"
    fs::path path;
};

// ---- Starts ----

// From the program's start (in `working`, by default `home`) to its first
// answer, in ms.
double time_to_first_answer(const Program& program, const fs::path& home, const fs::path& working = {}) {
    auto start = Clock::now();
    LineServer server({program.path.string()}, home, working);
    server.send(R"({"id":1,"cmd":"security_status","args":{}})"
                "\n");
    std::string answer = server.next_answer();
    double elapsed = ms_since(start);
    must(answer.starts_with(R"({"id":1,"ok")"), program.name + " did not answer its first call: " + answer);
    return elapsed;
}

struct StartTimes {
    std::map<std::string, double> first, existing;
    double shell = 0;
};

StartTimes measure_starts(const std::vector<Program>& programs, const fs::path& root) {
    std::map<std::string, std::vector<double>> first, existing;
    std::vector<double> shell;
    for (int run = 0; run < start_runs; ++run) {
        for (const auto& program : programs) {
            fs::path home = root / ("start-" + program.name + "-" + std::to_string(run));
            fs::create_directories(home);
            first[program.name].push_back(time_to_first_answer(program, home));
            existing[program.name].push_back(time_to_first_answer(program, home));
            if (program.name == "now") shell.push_back(run_shell(home / ".halvern" / "handler.db", {"select 1"}));
        }
    }
    StartTimes times;
    for (const auto& program : programs) {
        times.first[program.name] = median(first[program.name]);
        times.existing[program.name] = median(existing[program.name]);
    }
    times.shell = median(shell);
    return times;
}

// ---- Starts beside a store that grows ----

constexpr int store_runs = 5;

// `count` stored copies below `store`, ten to a record folder, each a few
// bytes, written as a 0022 umask writes them (0644).
std::vector<fs::path> write_copies(const fs::path& store, int count) {
    std::vector<fs::path> written;
    for (int k = 0; k < count; ++k) {
        const fs::path folder = store / "deployments" / ("d" + std::to_string(k / 10));
        if (k % 10 == 0) fs::create_directories(folder);
        written.push_back(folder / ("copy-" + std::to_string(k) + ".pdf"));
        std::ofstream(written.back(), std::ios::binary) << "copy " << k;
    }
    return written;
}

void exec(sqlite3* db, const std::string& sql);

// Rows of one fundraiser naming the files by absolute path, as earlier
// versions wrote them.
void name_in_rows(const fs::path& database, const std::vector<fs::path>& files) {
    sqlite3* db = nullptr;
    must(sqlite3_open(database.c_str(), &db) == SQLITE_OK, "open " + database.string());
    exec(db, "BEGIN");
    exec(db, "INSERT INTO fundraisers (id, fundraiser_name, fundraiser_type, fundraiser_date, location, created_at, "
             "updated_at) VALUES ('f1', 'Dinner', 'Dinner', '2026-05-01', 'Hall', 'c', 'u')");
    for (std::size_t k = 0; k < files.size(); ++k)
        exec(db, "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
                 "uploaded_by, uploaded_at) VALUES ('file-" + std::to_string(k) + "', 'f1', 'Old', 'Old.pdf', '" +
                     files[k].string() + "', 8, 'pdf', 'u', '2024-01-01')");
    exec(db, "COMMIT");
    sqlite3_close(db);
}

struct StoreTimes {
    double existing_100 = 0, existing_10000 = 0;
    double takeover_4000 = 0, takeover_8000 = 0;
    double beside_earlier = 0, elsewhere = 0;
    double copied_by_hand_4000 = 0;  // `cp -a` of the same earlier store, then `sync`
};

// What a user copying the earlier store by hand waits for: `cp -a` of it and
// a `sync` that puts the copies on disk.
double copy_by_hand(const fs::path& from, const fs::path& to) {
    auto start = Clock::now();
    const std::string command = "cp -a '" + from.string() + "' '" + to.string() + "' && sync";
    must(std::system(command.c_str()) == 0, "failed: " + command);
    return ms_since(start);
}

StoreTimes measure_store_starts(const Program& program, const fs::path& root) {
    StoreTimes times;
    // An existing data folder whose store holds that many copies.
    for (int count : {100, 10000}) {
        const fs::path home = root / ("copies-" + std::to_string(count));
        fs::create_directories(home);
        time_to_first_answer(program, home);
        write_copies(home / ".halvern" / "halvern_files", count);
        time_to_first_answer(program, home);  // the first start of this store, once
        std::vector<double> runs;
        for (int run = 0; run < store_runs; ++run) runs.push_back(time_to_first_answer(program, home));
        (count == 100 ? times.existing_100 : times.existing_10000) = median(runs);
    }
    // The first start from a launch folder whose earlier store holds that
    // many copies, half of them named by rows; each run on a new data folder.
    for (int count : {4000, 8000}) {
        std::vector<double> runs;
        for (int run = 0; run < store_runs; ++run) {
            const fs::path home = root / ("takeover-" + std::to_string(count) + "-" + std::to_string(run));
            const fs::path launch = home / "launch";
            fs::create_directories(launch);
            time_to_first_answer(program, home);
            std::vector<fs::path> files = write_copies(launch / "halvern_files", count);
            files.resize(files.size() / 2);
            name_in_rows(home / ".halvern" / "handler.db", files);
            if (count == 4000) {
                const double by_hand = copy_by_hand(launch / "halvern_files", home / "copied-by-hand");
                times.copied_by_hand_4000 += by_hand / store_runs;
                fs::remove_all(home / "copied-by-hand");
            }
            runs.push_back(time_to_first_answer(program, home, launch));
            if (count == 4000 && run == 0) {
                // Later starts: beside the earlier store, and from elsewhere.
                std::vector<double> beside, elsewhere;
                for (int again = 0; again < store_runs; ++again) {
                    beside.push_back(time_to_first_answer(program, home, launch));
                    elsewhere.push_back(time_to_first_answer(program, home));
                }
                times.beside_earlier = median(beside);
                times.elsewhere = median(elsewhere);
            }
            fs::remove_all(home);
        }
        (count == 4000 ? times.takeover_4000 : times.takeover_8000) = median(runs);
    }
    return times;
}

// One row of a table of ratios against their targets.
void ratio_row(const char* label, double value, const char* other, double base, double target) {
    const double ratio = value / base;
    std::printf("| %s | %.1f | %s | %.1f | %.2f | <= %.1fx%s |\n", label, value, other, base, ratio, target,
                ratio <= target ? ": met" : ": MISSED");
}

// The first start over 1,000 earlier copies, linked (0600) or copied
// (0644), alone and right after another process wrote 1 GiB to the same
// disk (its pages still to be written back when the start flushes its own).
struct BesideWriterTimes {
    double linked_alone = 0, linked_beside = 0, copied_alone = 0, copied_beside = 0;
};

constexpr int writer_mib = 1024;

void write_large_file(const fs::path& path) {
    const std::string command = "dd if=/dev/zero of='" + path.string() + "' bs=1M count=" +
                                std::to_string(writer_mib) + " status=none";
    must(std::system(command.c_str()) == 0, "failed: " + command);
}

BesideWriterTimes measure_beside_writer(const Program& program, const fs::path& root) {
    BesideWriterTimes times;
    for (unsigned mode : {0600u, 0644u}) {
        for (bool beside : {false, true}) {
            std::vector<double> runs;
            for (int run = 0; run < store_runs; ++run) {
                const fs::path home = root / ("writer-" + std::to_string(mode) + "-" + std::to_string(beside) + "-" +
                                              std::to_string(run));
                const fs::path launch = home / "launch";
                fs::create_directories(launch);
                time_to_first_answer(program, home);
                std::vector<fs::path> files = write_copies(launch / "halvern_files", 1000);
                for (const fs::path& file : files) fs::permissions(file, static_cast<fs::perms>(mode));
                name_in_rows(home / ".halvern" / "handler.db", files);
                must(std::system("sync") == 0, "sync failed");
                if (beside) write_large_file(root / "large-writer.bin");
                runs.push_back(time_to_first_answer(program, home, launch));
                fs::remove_all(home);
                std::error_code ec;
                fs::remove(root / "large-writer.bin", ec);
            }
            (mode == 0600u ? (beside ? times.linked_beside : times.linked_alone)
                           : (beside ? times.copied_beside : times.copied_alone)) = median(runs);
        }
    }
    return times;
}

void print_beside_writer(const BesideWriterTimes& t) {
    std::printf("\nThe first start over 1,000 earlier copies beside a writer of %d MiB (ms, medians of %d)\n\n",
                writer_mib, store_runs);
    std::printf("| start | ms | beside | ms | ratio | target |\n|---|---:|---|---:|---:|---|\n");
    const auto row = ratio_row;
    row("linked copies, beside the writer", t.linked_beside, "alone", t.linked_alone, 3.0);
    row("copied copies, beside the writer", t.copied_beside, "alone", t.copied_alone, 3.0);
}

void print_store_starts(const StoreTimes& t) {
    std::printf("\nStarts beside a store that grows (ms, medians of %d)\n\n", store_runs);
    std::printf("| start | ms | beside | ms | ratio | target |\n|---|---:|---|---:|---:|---|\n");
    const auto row = ratio_row;
    row("existing, 10,000 stored copies", t.existing_10000, "100 stored copies", t.existing_100, 1.3);
    row("taking over 8,000 earlier copies", t.takeover_8000, "4,000 earlier copies", t.takeover_4000, 2.5);
    row("later, beside 4,000 earlier copies", t.beside_earlier, "from elsewhere", t.elsewhere, 1.5);
    row("taking over 4,000 earlier copies", t.takeover_4000, "cp -a of them, then sync (mean)", t.copied_by_hand_4000, 3.0);
}

// ---- The unit's data ----

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    must(rc == SQLITE_OK, "sql failed: " + std::string(message ? message : "") + " in " + sql);
}

std::string sql_text(const std::string& text) { return "'" + text + "'"; }

std::string fake_id(const char* kind, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08d-%.4s-4000-8000-%012d", n, kind, n);
    return text;
}

// The same accounts and teams, row for row, in every program's data folder.
void add_accounts(const fs::path& database) {
    sqlite3* db = nullptr;
    must(sqlite3_open(database.c_str(), &db) == SQLITE_OK, "open " + database.string());
    exec(db, "BEGIN");
    for (int n = 3; n < account_count; ++n) {
        std::string k = std::to_string(n);
        exec(db, "INSERT INTO users (id, username, password_hash, full_name, role, badge_number, k9_name, k9_breed, "
                 "created_at, is_active, email) VALUES (" +
                     sql_text(fake_id("user", n)) + ", " + sql_text("handler" + k) +
                     ", '$argon2id$v=19$m=19456,t=2,p=1$bm90LWEtcmVhbC1zYWx0$bm90LWEtcmVhbC1oYXNoLWJ1dC1sb25nLWVub3VnaA', " +
                     sql_text("Officer Handler " + k) + ", 'handler', " + sql_text("B-" + k) + ", " +
                     sql_text("Rex " + k) + ", 'Belgian Malinois', '2024-03-01T08:00:00.000Z', 1, " +
                     sql_text("handler" + k + "@unit.example") + ")");
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
}

void add_teams(const fs::path& database, int from, int to) {
    sqlite3* db = nullptr;
    must(sqlite3_open(database.c_str(), &db) == SQLITE_OK, "open " + database.string());
    exec(db, "BEGIN");
    for (int n = from; n < to; ++n) {
        std::string k = std::to_string(n);
        std::string id = fake_id("team", n);
        exec(db, "INSERT INTO teams (id, handler_id, handler_name, k9_name, photo_path, breed, k9_birthdate, "
                 "k9_purchase_date, supplier_info, status, specialties, created_at, updated_at) VALUES (" +
                     sql_text(id) + ", " + sql_text(fake_id("user", 3 + n % (account_count - 3))) + ", " +
                     sql_text("Officer Handler " + k) + ", " + sql_text("Rex " + k) + ", " +
                     (n % 2 ? sql_text("team_photos/" + id + ".jpg") : std::string("NULL")) +
                     ", 'Belgian Malinois', '2019-04-12', '2020-01-15', 'Northfield Working Dogs, kennel 4', "
                     "'active', '[\"narcotics\",\"patrol\",\"tracking\"]', '2024-03-01T08:00:00.000Z', "
                     "'2025-11-20T16:45:12.250Z')");
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// ---- Calls ----

std::string request_line(int id, const std::string& cmd, const json::Value& args) {
    return json::to_compact(json::Object{{"id", id}, {"cmd", cmd}, {"args", args}}) + "\n";
}

// One call at a time: each call's time in µs.
std::vector<double> single_calls(LineServer& server, const std::string& line, int count) {
    std::vector<double> times;
    for (int k = 0; k < count; ++k) {
        auto start = Clock::now();
        server.send(line);
        std::string answer = server.next_line();
        times.push_back(ms_since(start) * 1000);
        must(!answer.empty(), "the server ended");
    }
    return times;
}

// A batch written at once while the answers are read: µs per call.
double pipelined_batch(LineServer& server, const std::string& line, int count) {
    std::string batch;
    for (int k = 0; k < count; ++k) batch += line;
    auto start = Clock::now();
    std::thread writer([&] { server.send(batch); });
    for (int k = 0; k < count; ++k) must(!server.next_line().empty(), "the server ended");
    double elapsed = ms_since(start) * 1000 / count;
    writer.join();
    return elapsed;
}

struct Timing {
    double single = 0;     // µs, median
    double pipelined = 0;  // µs per call, median
};

struct Measured {
    std::string label;
    std::size_t answer_bytes = 0;
    std::size_t statements = 0;
    double sql = 0;        // µs: the SQL floor (the statements prepared once), a read transaction each
    double batch_sql = 0;  // µs: the same, 64 repetitions to a read transaction
    Timing echo;
    std::map<std::string, Timing> programs;
};

class BenchShell : public ShellHandle {
public:
    fs::path app_data_dir() const override { return fs::temp_directory_path(); }
    void emit(const std::string&, const json::Value&) override {}
    bool has_windows() const override { return false; }
};

struct Session {
    std::unique_ptr<LineServer> server;
    std::string token;
};

Session sign_in(const Program& program, const fs::path& home) {
    Session session{std::make_unique<LineServer>(std::vector<std::string>{program.path.string()}, home), {}};
    session.server->send(request_line(0, "security_local_login", json::Object{}));
    auto answer = json::parse(session.server->next_answer());
    must(answer.ok(), program.name + ": the sign-in answer is not JSON");
    const json::Value* ok = answer->find("ok");
    must(ok && ok->find("token"), program.name + " could not sign in");
    session.token = ok->find("token")->as_string();
    return session;
}

struct Case {
    std::string label;
    std::string cmd;
    bool needs_token;
    bool large;  // a large answer: fewer calls a turn
};

// ---- A large stored file ----

constexpr int image_reads = 5;
constexpr std::size_t image_bytes = 16 * 1024 * 1024;

// read_report_image of a 16 MiB image stored with a report: ms, the median
// of a few reads (request written, answer read whole).
double measure_report_image_read(const Program& program, const fs::path& home) {
    Session session = sign_in(program, home);
    LineServer& server = *session.server;
    auto ok_of = [&](const std::string& cmd, const json::Value& args) {
        server.send(request_line(1, cmd, args));
        auto answer = json::parse(server.next_answer());
        must(answer.ok() && answer->find("ok"), program.name + ": " + cmd + " failed");
        return *answer->find("ok");
    };
    json::Value report = ok_of("create_report", json::Object{{"token", session.token},
                                                             {"request", json::Object{{"case_number", "C-16"},
                                                                                      {"report_types", json::Array{"detection"}},
                                                                                      {"content", ""}}}});
    const fs::path source = home / "scene.jpg";
    {
        std::string bytes(image_bytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
        std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    json::Value stored = ok_of("upload_report_image",
                               json::Object{{"token", session.token},
                                            {"request", json::Object{{"source_path", source.string()},
                                                                     {"report_id", report.find("id")->as_string()}}}});
    const std::string line = request_line(2, "read_report_image", json::Object{{"token", session.token},
                                                                               {"filePath", stored.find("path")->as_string()}});
    std::vector<double> times;
    for (int k = 0; k < image_reads; ++k) {
        auto start = Clock::now();
        server.send(line);
        must(server.next_line().size() > image_bytes, program.name + ": read_report_image gave no image");
        times.push_back(ms_since(start));
    }
    return median(times);
}

void print_report_image_reads(const std::map<std::string, double>& by_program) {
    std::printf("\nA stored 16 MiB report image read back (read_report_image, ms, medians of %d)\n\n", image_reads);
    std::printf("| program | ms | target |\n|---|---:|---|\n");
    for (const auto& [name, ms] : by_program)
        std::printf("| %s | %.0f | <= 1000 ms%s |\n", name.c_str(), ms, ms <= 1000 ? ": met" : ": MISSED");
}

Measured measure_case(const Case& c, const std::vector<Program>& programs, std::map<std::string, Session>& sessions,
                      AppState& in_process, const fs::path& work) {
    Measured m;
    m.label = c.label;
    auto args_for = [&](const std::string& token) {
        json::Object args;
        if (c.needs_token) args.set("token", token);
        return json::Value(args);
    };
    std::map<std::string, std::string> lines;
    for (const auto& program : programs) lines[program.name] = request_line(1, c.cmd, args_for(sessions[program.name].token));

    // The answer the program gives, for the echo to give back.
    sessions["now"].server->send(lines["now"]);
    std::string answer = sessions["now"].server->next_line();
    must(answer.starts_with(R"({"id":1,"ok")"), c.cmd + " answered " + answer.substr(0, 200));
    m.answer_bytes = answer.size() + 1;
    fs::path answer_file = work / "answer.json";
    std::ofstream(answer_file, std::ios::binary) << answer << "\n";

    // The statements the call runs, for the floor.
    DictationState dictation;
    BenchShell shell;
    const CommandContext context{in_process, dictation, shell};
    sqlite3* handle = nullptr;
    {
        auto guard = in_process.db.lock();
        must(guard.ok(), "lock");
        handle = (*guard)->handle();
    }
    auto statements = statements_run(handle, [&] {
        CommandReply reply{[](json::Value) {}, [&](std::string text) { must(false, c.cmd + ": " + text); }};
        dispatch_command(command_table(), context, c.cmd, args_for(sessions["now"].token), std::move(reply));
    });
    m.statements = statements.size();
    // The floor: the same statements prepared once on the same file, about
    // 100 ms a run, one run in each block of turns below.
    const fs::path database = work.parent_path() / "unit-now" / ".halvern" / "handler.db";
    const int repeats = floor_repeats(database, work, statements);

    LineServer echo({(own_folder() / "halvern-pipe-echo").string(), answer_file.string()}, work);
    const int singles = c.large ? 30 : 200;
    const int batch = c.large ? 20 : 200;
    std::map<std::string, std::vector<double>> single, piped;
    auto turn = [&](const std::string& name, LineServer& server, const std::string& line) {
        auto times = single_calls(server, line, singles);
        single[name].insert(single[name].end(), times.begin(), times.end());
        piped[name].push_back(pipelined_batch(server, line, batch));
    };
    // A first turn each that is not counted: caches, page cache, branch predictors.
    single_calls(echo, lines["now"], 20);
    for (const auto& program : programs) single_calls(*sessions[program.name].server, lines[program.name], 20);
    // Pipelined, the program reads a batch of up to 64 calls in one read
    // transaction; so does the floor beside it.
    std::vector<double> floors, batch_floors;
    for (int b = 0; b < blocks; ++b) {
        turn("echo", echo, lines["now"]);
        for (const auto& program : programs) turn(program.name, *sessions[program.name].server, lines[program.name]);
        floors.push_back(floor_median(database, work, statements, 1, repeats) * 1000);
        batch_floors.push_back(floor_median(database, work, statements, 1, repeats, 64) * 1000);
    }
    m.sql = median(floors);
    m.batch_sql = median(batch_floors);
    m.echo = {median(single["echo"]), median(piped["echo"])};
    for (const auto& program : programs)
        m.programs[program.name] = {median(single[program.name]), median(piped[program.name])};
    return m;
}

// ---- Tables ----

void print_calls(const std::vector<Measured>& all, const std::vector<Program>& programs, bool pipelined) {
    const bool baseline = programs.size() > 1;
    std::printf("\n%s (µs per call, medians)\n\n", pipelined ? "Pipelined (SQL floor: 64 calls to a read transaction)"
                                                             : "One call at a time");
    std::printf("| call | answer bytes | statements | echo | SQL floor | halvern | own: halvern - echo - SQL | "
                "halvern / (echo + SQL) | halvern / echo |%s target |\n",
                baseline ? " before | before / halvern |" : "");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|%s---|\n", baseline ? "---:|---:|" : "");
    for (const auto& m : all) {
        auto pick = [&](const Timing& t) { return pipelined ? t.pipelined : t.single; };
        double echo = pick(m.echo), now = pick(m.programs.at("now"));
        const double sql = pipelined ? m.batch_sql : m.sql;
        double own = now - echo - sql;
        double ratio = now / (echo + sql);
        // The fixed cost of a call is timed on the small answers; a large
        // answer's cost grows with its rows, and get_teams at 200 teams has a
        // ratio to meet instead. Pipelined, security_status has the echo as
        // its yardstick.
        std::vector<std::string> targets;
        auto target = [&](std::string text, bool met) { targets.push_back(text + (met ? ": met" : ": MISSED")); };
        if (m.label == "get_teams (200 teams)")
            target("ratio <= 3", ratio <= 3);
        else if (m.answer_bytes < 1024)
            target("own <= 15", own <= 15);
        if (pipelined && m.label == "security_status") target("<= 5x echo", now <= 5 * echo);
        std::string shown;
        for (const auto& t : targets) shown += (shown.empty() ? "" : "; ") + t;
        std::printf("| %s | %zu | %zu | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |", m.label.c_str(), m.answer_bytes,
                    m.statements, echo, sql, now, own, ratio, now / echo);
        if (baseline) {
            double before = pick(m.programs.at("before"));
            std::printf(" %.1f | %.2f |", before, before / now);
        }
        std::printf(" %s |\n", shown.empty() ? "-" : shown.c_str());
    }
}

void print_starts(const StartTimes& times, const std::vector<Program>& programs) {
    const bool baseline = programs.size() > 1;
    std::printf("\nStart to first answer (ms, medians of %d), beside `sqlite3 handler.db 'select 1'`\n\n", start_runs);
    std::printf("| start | halvern | sqlite3 | halvern / sqlite3 |%s target |\n", baseline ? " before | before / halvern |" : "");
    std::printf("|---|---:|---:|---:|%s---|\n", baseline ? "---:|---:|" : "");
    auto row = [&](const char* label, const std::map<std::string, double>& by_program, bool first) {
        double now = by_program.at("now");
        bool met = first ? now <= 150 : now <= 3 * times.shell;
        std::printf("| %s | %.1f | %.1f | %.2f |", label, now, times.shell, now / times.shell);
        if (baseline) std::printf(" %.1f | %.2f |", by_program.at("before"), by_program.at("before") / now);
        std::printf(" %s%s |\n", first ? "<= 150 ms" : "<= 3x sqlite3", met ? ": met" : ": MISSED");
    };
    row("first start (new data folder)", times.first, true);
    row("existing data folder", times.existing, false);
}

}  // namespace
}  // namespace halvern::bench

int main() {
    using namespace halvern::bench;
    signal(SIGPIPE, SIG_IGN);
    std::vector<Program> programs = {{"now", own_folder() / "halvern-headless"}};
    if (const char* baseline = std::getenv("HALVERN_BENCH_BASELINE"); baseline && *baseline)
        programs.push_back({"before", baseline});
    for (const auto& program : programs)
        must(fs::exists(program.path), "no program at " + program.path.string());

    const fs::path root = fs::temp_directory_path() / ("halvern-command-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "work");

    std::cerr << "timing starts...\n";
    StartTimes starts = measure_starts(programs, root);
    std::cerr << "timing starts beside a store that grows...\n";
    StoreTimes store_starts = measure_store_starts(programs[0], root);
    BesideWriterTimes beside_writer = measure_beside_writer(programs[0], root);

    // Each program's own data folder, started by that program and then given
    // the same accounts and teams.
    for (const auto& program : programs) {
        fs::path home = root / ("unit-" + program.name);
        fs::create_directories(home);
        time_to_first_answer(program, home);
        add_accounts(home / ".halvern" / "handler.db");
    }

    // The connection that shows which statements a call runs.
    setenv("HOME", (root / "unit-now").c_str(), 1);
    unsetenv("LOCALAPPDATA");
    std::ostringstream quiet_log;
    halvern::ScopedLogOutput quiet(quiet_log);
    auto in_process = halvern::start_up();
    must(in_process.ok(), "in-process start-up failed");

    std::vector<Measured> all;
    int teams = 0;
    for (int count : team_counts) {
        for (const auto& program : programs) add_teams(root / ("unit-" + program.name) / ".halvern" / "handler.db", teams, count);
        teams = count;
        std::cerr << "timing calls at " << count << " teams...\n";
        std::map<std::string, Session> sessions;
        for (const auto& program : programs) sessions[program.name] = sign_in(program, root / ("unit-" + program.name));
        std::vector<Case> cases;
        if (count == team_counts[0]) {
            cases.push_back({"security_status", "security_status", false, false});
            cases.push_back({"get_current_user", "get_current_user", true, false});
            cases.push_back({"get_all_users (200 accounts)", "get_all_users", true, true});
        }
        cases.push_back({"get_teams (" + std::to_string(count) + " teams)", "get_teams", true, count >= 200});
        for (const auto& c : cases) all.push_back(measure_case(c, programs, sessions, **in_process, root / "work"));
    }
    in_process->reset();

    std::cerr << "timing a 16 MiB report image read...\n";
    std::map<std::string, double> image_reads_by_program;
    for (const auto& program : programs)
        image_reads_by_program[program.name] = measure_report_image_read(program, root / ("unit-" + program.name));

    std::printf("Command path: halvern-headless beside a JSON-lines echo over the same pipes and the SQL floor (the\n"
                "call's statements prepared once, in one read transaction, through the same SQLite: halvern-sql-floor).\n"
                "Targets: own cost <= 15 µs a call; pipelined security_status <= 5x echo; get_teams at 200 teams\n"
                "within 3x echo + SQL; first start <= 150 ms; existing start within 3x the sqlite3 shell.\n");
    if (programs.size() > 1) std::printf("before: %s\n", programs[1].path.c_str());
    print_calls(all, programs, false);
    print_calls(all, programs, true);
    print_starts(starts, programs);
    print_store_starts(store_starts);
    print_beside_writer(beside_writer);
    print_report_image_reads(image_reads_by_program);
    if (std::getenv("HALVERN_BENCH_KEEP"))
        std::cerr << "kept " << root << "\n";
    else
        fs::remove_all(root);
    return 0;
}
