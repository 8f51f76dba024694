#include "bench_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

extern char** environ;

namespace halvern::bench {

void must(bool ok, const std::string& what) {
    if (ok) return;
    std::cerr << "bench: " << what << "\n";
    std::exit(1);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

namespace {

int trace_statement(unsigned, void* context, void* statement, void*) {
    auto* statements = static_cast<std::vector<std::string>*>(context);
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (expanded) statements->push_back(expanded);
    sqlite3_free(expanded);
    return 0;
}

}  // namespace

std::vector<std::string> statements_run(sqlite3* connection, const std::function<void()>& run) {
    std::vector<std::string> statements;
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, trace_statement, &statements);
    run();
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

double shell_median(const fs::path& database, const fs::path& folder, const std::vector<std::string>& statements,
                    int runs, int repeats) {
    fs::path script = folder / "statements.sql";
    fs::path empty = folder / "empty.sql";
    {
        std::ofstream out(script);
        for (int r = 0; r < repeats; ++r)
            for (const auto& sql : statements) out << sql << ";\n";
        std::ofstream(empty) << "SELECT 1;\n";
    }
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
        double with = run_shell(database, {}, script);
        double without = run_shell(database, {}, empty);
        times.push_back(std::max(0.0, with - without) / repeats);
    }
    return median(times);
}

}  // namespace halvern::bench
