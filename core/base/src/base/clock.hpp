// The current time and the one timestamp form the program stores and answers.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace halvern {

using TimePoint = std::chrono::system_clock::time_point;
// The current UTC time; tests hand in a clock of their own.
using Clock = std::function<TimePoint()>;
TimePoint system_now();

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00": the fraction only
// when not zero, in the fewest of 3, 6 or 9 digits that hold it exactly, so
// stored times order correctly as text.
std::string format_rfc3339(TimePoint time);

}  // namespace halvern
