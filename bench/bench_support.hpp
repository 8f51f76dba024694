// What the benchmarks share: medians, the statements a call runs (captured
// from the connection with their values written in), the time the same
// statements take prepared once on the same file (the SQL floor), and the
// sqlite3 shell's time for a start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace halvern::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ends the benchmark with the message unless `ok`.
void must(bool ok, const std::string& what);

double median(std::vector<double> values);

// Milliseconds since `start`.
double ms_since(Clock::time_point start);

// Every statement the connection runs while `run` runs, each with its
// parameters written in; the BEGIN and COMMIT of the shared read
// transaction are left out (the floor runs its own).
std::vector<std::string> statements_run(sqlite3* connection, const std::function<void()>& run);

// Wall time in ms of one sqlite3 shell process on `database` that runs
// `arguments` (after the file name) with the standard input read from
// `input` (none: /dev/null); its output is dropped.
double run_shell(const fs::path& database, const std::vector<std::string>& arguments, const fs::path& input = {});

// The SQL floor in ms for the statements, once: halvern-sql-floor (beside
// this program) runs them prepared once through the program's own SQLite,
// all of them in one read transaction per repetition, `repeats` times per
// run; the median over `runs`. `folder` takes the statement file.
// With `per_transaction` above 1, that many repetitions share a read
// transaction, as a batch of pipelined calls do.
double floor_median(const fs::path& database, const fs::path& folder, const std::vector<std::string>& statements,
                    int runs = 7, int repeats = 20, int per_transaction = 1);

// Repeats that make one floor run last about `target_ms`, from a first
// rough run.
int floor_repeats(const fs::path& database, const fs::path& folder, const std::vector<std::string>& statements,
                  double target_ms = 100);

// The folder this benchmark runs from (the build's bin).
fs::path own_folder();

// A JSON-lines server as a child process: `words` run in `working` (by
// default `home`) with `home` as its HOME (XDG_DATA_HOME inside it, and a
// known default-account password), standard error dropped.
class LineServer {
public:
    LineServer(const std::vector<std::string>& words, const fs::path& home, const fs::path& working = {});
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    void send(const std::string& text);
    // The next whole line, without its line end; empty at the end.
    std::string next_line();
    // The next line that is an answer (start-up progress lines come first).
    std::string next_answer();
    void close_input();

private:
    pid_t pid_ = 0;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::size_t scanned_ = 0;
};

}  // namespace halvern::bench
