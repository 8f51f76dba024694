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
//
// A string literal among the parts is the line's own wording and is written as
// it stands. Every other part is a value (a user name, a path, an error text)
// and has its control characters written as escapes ("\n", "\x1b", "\u{85}"),
// as have bytes that are no UTF-8, so no value can break the line or forge
// another one.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace halvern {

namespace log_detail {

void append_escaped(std::string& line, std::string_view value);
void write_line(std::string_view line);

template <class Part>
void append_part(std::string& line, const Part& part) {
    if constexpr (std::is_array_v<Part> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<Part>>, char>) {
        line += std::string_view(part);
    } else if constexpr (std::is_convertible_v<const Part&, std::string_view>) {
        append_escaped(line, std::string_view(part));
    } else {
        std::ostringstream text;
        text << part;
        append_escaped(line, text.str());
    }
}

}  // namespace log_detail

// Writes the parts one after another (as `<<` writes them), then a line
// break, to the log output, and flushes it.
template <class... Parts>
void log_line(const Parts&... parts) {
    std::string line;
    (log_detail::append_part(line, parts), ...);
    log_detail::write_line(line);
}

// A value as log_line writes it, for the few lines written to standard error
// outside the sink (the window shell's refusals).
std::string escaped_for_log(std::string_view value);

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
