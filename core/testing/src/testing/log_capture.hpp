// The log lines written while a LogCapture lives (the newest capture takes
// them), for tests that check what a step narrates.
#pragma once

#include <sstream>
#include <string>

#include "base/log.hpp"

namespace halvern::testing {

class LogCapture {
public:
    LogCapture() : scoped_(out_) {}

    std::string str() const { return out_.str(); }
    // The lines so far; the capture starts afresh.
    std::string take() {
        std::string lines = out_.str();
        out_.str("");
        return lines;
    }

private:
    std::ostringstream out_;
    ScopedLogOutput scoped_;
};

}  // namespace halvern::testing
