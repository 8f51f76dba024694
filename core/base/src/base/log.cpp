#include "base/log.hpp"

#include <iostream>
#include <mutex>
#include <string>

namespace halvern {

namespace {

std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::ostream*& log_output() {
    static std::ostream* out = &std::cout;
    return out;
}

}  // namespace

void log_line(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    std::lock_guard<std::mutex> lock(log_mutex());
    std::ostream& out = *log_output();
    out << whole;
    out.flush();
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

ScopedLogOutput::~ScopedLogOutput() {
    std::lock_guard<std::mutex> lock(log_mutex());
    log_output() = previous_;
}

}  // namespace halvern
