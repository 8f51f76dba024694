// The one log sink. Every line the back end narrates (start-up, migrations,
// commands) goes through log_line, which writes it whole and flushes it, from
// any thread, so a line is out before the answer of the command that wrote it.
//
//   log_line("\u2705 Team created successfully");
//   log_line("\u2705 Found ", tables.size(), " tables");   // parts joined as by <<
//
// Both programs choose the output at start: the window program standard
// output, halvern-headless standard output for its start-up lines and then
// standard error, as its standard output carries only answers and events.
#pragma once

#include <ostream>
#include <sstream>
#include <string_view>

namespace halvern {

// Writes the line and a line break to the log output, then flushes it.
void log_line(std::string_view line);

// The parts written one after another as `<<` writes them, as one line.
template <class... Parts>
void log_line(const Parts&... parts) {
    std::ostringstream line;
    (line << ... << parts);
    log_line(std::string_view(line.str()));
}

// Where log lines go from now on (standard output until this is called). The
// stream must outlive its use as the log output.
void set_log_output(std::ostream& out);

// Sends log lines to `out` while it lives, then back to the output before it.
class ScopedLogOutput {
public:
    explicit ScopedLogOutput(std::ostream& out);
    ~ScopedLogOutput();
    ScopedLogOutput(const ScopedLogOutput&) = delete;
    ScopedLogOutput& operator=(const ScopedLogOutput&) = delete;

private:
    std::ostream* previous_;
};

}  // namespace halvern
