/*
 * Turns values into text that stays on one line, and writes finished lines to a shared output
 * stream. One mutex guards both the pointer to that stream and the writing, so a change of output
 * waits for a line in progress. Escaping works on the caller's own string and takes no lock.
 */
#include "base/log.hpp"

#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>

#include "base/text.hpp"

namespace halvern {

namespace {

std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns the pointer by reference so that callers can redirect it; they hold log_mutex() while
// they use it.
std::ostream*& log_output() {
    static std::ostream* out = &std::cout;
    return out;
}

}  // namespace

namespace log_detail {

void append_escaped(std::string& line, std::string_view value) {
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t at = 0; at < value.size();) {
        std::uint32_t c = 0;
        std::size_t length = decode_utf8(value, at, c);
        if (length == 0) {
            // Only the one byte that failed to decode is escaped and passed over, so decoding
            // resumes at the next: 0xFF gives \xff.
            auto byte = static_cast<unsigned char>(value[at]);
            line += "\\x";
            line += hex[byte >> 4];
            line += hex[byte & 0xF];
            ++at;
            continue;
        }
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            line += "\\x";
            line += hex[c >> 4];
            line += hex[c & 0xF];
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            // C1 controls (NEL among them) and the two Unicode line breaks.
            std::ostringstream code;
            code << std::hex << c;
            line += "\\u{" + code.str() + "}";
        } else {
            line.append(value.substr(at, length));
        }
        at += length;
    }
}

void write_line(std::string_view line) {
    // The line break is joined on before locking, so text and break go out in one write.
    std::string whole(line);
    whole += '\n';
    std::lock_guard<std::mutex> lock(log_mutex());
    std::ostream& out = *log_output();
    out << whole;
    out.flush();
}

}  // namespace log_detail

std::string escaped_for_log(std::string_view value) {
    std::string text;
    log_detail::append_escaped(text, value);
    return text;
}

void set_log_output(std::ostream& out) {
    std::lock_guard<std::mutex> lock(log_mutex());
    log_output() = &out;
}

ScopedLogOutput::ScopedLogOutput(std::ostream& out) {
    std::lock_guard<std::mutex> lock(log_mutex());
    previous_ = log_output();
    log_output() = &out;
}

// Overlapping scopes must end in reverse order of creation, as each puts back the pointer it found
// at its start.
ScopedLogOutput::~ScopedLogOutput() {
    std::lock_guard<std::mutex> lock(log_mutex());
    log_output() = previous_;
}

}  // namespace halvern
