// What the benchmarks share: medians, the statements a call runs (captured
// from the connection with their values written in), and the time the
// sqlite3 shell takes for the same statements on the same file.
#pragma once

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
// parameters written in.
std::vector<std::string> statements_run(sqlite3* connection, const std::function<void()>& run);

// Wall time in ms of one sqlite3 shell process on `database` that runs
// `arguments` (after the file name) with the standard input read from
// `input` (none: /dev/null); its output is dropped.
double run_shell(const fs::path& database, const std::vector<std::string>& arguments, const fs::path& input = {});

// The shell's time in ms for the statements, once: the median over `runs`
// processes that run them `repeats` times, less a process that only starts,
// divided by the repeats. `folder` takes the scripts.
double shell_median(const fs::path& database, const fs::path& folder, const std::vector<std::string>& statements,
                    int runs = 7, int repeats = 20);

}  // namespace halvern::bench
