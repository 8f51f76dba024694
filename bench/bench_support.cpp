/*
 * Runs other programs for the benchmarks and measures them. LineServer keeps a child process open
 * and exchanges lines with it over two pipes, while run_shell and run_floor start a process for
 * one job and wait for it. For a floor, statements_run first captures the SQL a piece of code
 * executes, floor_repeats then finds how often to repeat it, and floor_median times it in a
 * separate program. Failures go through must, which ends the benchmark, so callers get no error
 * values to check.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>

extern char** environ;

namespace halvern::bench {

void must(bool ok, const std::string& what) {
    if (ok) return;
    std::cerr << "bench: " << what << "\n";
    // exit does not unwind the stack: destructors of locals do not run, so temporary folders stay
    // behind.
    std::exit(1);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // The middle value for an odd count, the upper of the two middle ones for an even count: {1,
    // 2, 3, 4} gives 3.
    return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Relies on Linux's /proc. The programs built beside this one are found here, whatever the current
// folder is.
fs::path own_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// ---- A JSON-lines server as a child process ----

LineServer::LineServer(const std::vector<std::string>& words, const fs::path& home, const fs::path& working) {
    int to_child[2], from_child[2];
    // Close-on-exec keeps these ends out of other children. A second server holding the first
    // one's input open would keep it from seeing end of file, and the destructor would wait
    // forever. The dup2 copies below stay open.
    must(pipe2(to_child, O_CLOEXEC) == 0 && pipe2(from_child, O_CLOEXEC) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const fs::path& folder = working.empty() ? home : working;
    // The folder changes before the program is started, so a relative words[0] would be looked up
    // from the new folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // Inherited values are removed, not just followed by new ones, because a lookup usually finds
    // the first entry of a name. LOCALAPPDATA is not given a new value.
    auto replaced = [](std::string_view entry) {
        for (const char* name : {"HOME=", "LOCALAPPDATA=", "XDG_DATA_HOME=", "HALVERN_DEFAULT_ACCOUNT_PASSWORD="})
            if (entry.starts_with(name)) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "share").string());
    env.push_back("HALVERN_DEFAULT_ACCOUNT_PASSWORD=bench-password");
    std::vector<char*> envp, argv;
    // These pointers go into the strings of env, which must not change until the spawn is done.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = words;
    for (auto& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    must(spawned == 0, "cannot start " + words[0]);
    // The parent lets go of the child's ends. If it kept the output's write end, read would not
    // report end of file after the child exits.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
}

LineServer::~LineServer() {
    // Closing the input tells the child to finish; waiting before that could hang.
    close_input();
    int status = 0;
    waitpid(pid_, &status, 0);
    close(out_);
}

void LineServer::send(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // A pipe may take just part of a long text, so the rest is sent in further rounds.
        ssize_t n = write(in_, text.data() + written, text.size() - written);
        must(n > 0, "the server closed its input");
        written += static_cast<std::size_t>(n);
    }
}

// Returns the next line without its newline and keeps what follows for later: "ab\ncd" gives "ab"
// and leaves "cd". At end of output it returns an empty string and drops an unfinished line.
std::string LineServer::next_line() {
    for (;;) {
        std::size_t end = buffer_.find('\n', scanned_);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            scanned_ = 0;
            return line;
        }
        // What is buffered holds no newline, so the next search starts at the new bytes. A long
        // answer arriving in many chunks is not searched from the start again.
        scanned_ = buffer_.size();
        char chunk[65536];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// Skips lines that do not start with a brace, such as start-up messages. An empty result means the
// output ended or the line was blank.
std::string LineServer::next_answer() {
    for (;;) {
        std::string line = next_line();
        if (line.empty() || line[0] == '{') return line;
    }
}

void LineServer::close_input() {
    if (in_ >= 0) close(in_);
    // Makes a second call harmless, as the destructor calls this too.
    in_ = -1;
}

namespace {

int trace_statement(unsigned, void* context, void* statement, void*) {
    auto* statements = static_cast<std::vector<std::string>*>(context);
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    // The command's own BEGIN and COMMIT are left out by exact match. The expanded text is null if
    // memory ran out, and it must be freed with sqlite3_free.
    if (expanded && std::strcmp(expanded, "BEGIN") != 0 && std::strcmp(expanded, "COMMIT") != 0)
        statements->push_back(expanded);
    sqlite3_free(expanded);
    return 0;
}

}  // namespace

std::vector<std::string> statements_run(sqlite3* connection, const std::function<void()>& run) {
    std::vector<std::string> statements;
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, trace_statement, &statements);
    run();
    // The callback holds a pointer to the local vector, so tracing has to stop before the function
    // returns.
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);
    return statements;
}

double run_shell(const fs::path& database, const std::vector<std::string>& arguments, const fs::path& input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"sqlite3", database.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The time covers the shell's whole life, from start to exit, not just its SQL.
    auto start = Clock::now();
    int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    must(spawned == 0, "cannot start the sqlite3 shell (apt-get install sqlite3)");
    int status = 0;
    waitpid(pid, &status, 0);
    double elapsed = ms_since(start);
    must(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the sqlite3 shell failed on " + database.string());
    return elapsed;
}

namespace {

fs::path write_statements(const fs::path& folder, const std::vector<std::string>& statements) {
    fs::path file = folder / "statements.sql";
    std::ofstream out(file, std::ios::binary);
    // A zero byte ends each statement, since SQL may itself contain newlines and semicolons.
    for (const auto& sql : statements) out << sql << '\0';
    must(static_cast<bool>(out), "cannot write " + file.string());
    return file;
}

double run_floor(const fs::path& database, const fs::path& statements, int runs, int repeats, int per_transaction = 1) {
    int to_parent[2];
    must(pipe(to_parent) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, to_parent[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, to_parent[0]);
    std::vector<std::string> words = {(own_folder() / "halvern-sql-floor").string(), database.string(),
                                      statements.string(), std::to_string(repeats), std::to_string(runs),
                                      std::to_string(per_transaction)};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Must come before the read loop, which ends only when no write end is left open.
    close(to_parent[1]);
    must(spawned == 0, "cannot start halvern-sql-floor");
    std::string output;
    char chunk[256];
    for (ssize_t n; (n = read(to_parent[0], chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<std::size_t>(n));
    close(to_parent[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    must(WIFEXITED(status) && WEXITSTATUS(status) == 0 && !output.empty(),
         "halvern-sql-floor failed on " + database.string());
    // The printed number is divided by 1000 to give milliseconds: 1500 becomes 1.5.
    return std::strtod(output.c_str(), nullptr) / 1000;
}

}  // namespace

double floor_median(const fs::path& database, const fs::path& folder, const std::vector<std::string>& statements,
                    int runs, int repeats, int per_transaction) {
    return run_floor(database, write_statements(folder, statements), runs, repeats, per_transaction);
}

int floor_repeats(const fs::path& database, const fs::path& folder, const std::vector<std::string>& statements,
                  double target_ms) {
    double rough = run_floor(database, write_statements(folder, statements), 1, 10);
    // With a target of 50 ms, a rough time of 0.02 ms gives 2500 repeats, and 40 ms gives 1.25,
    // raised to 5. The 0.0001 prevents a division by zero.
    return static_cast<int>(std::clamp(target_ms / std::max(rough, 0.0001), 5.0, 100000.0));
}

}  // namespace halvern::bench
