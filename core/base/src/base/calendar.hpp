// Calendar dates as the records keep them: text of the form YYYY-MM-DD, read
// strictly, and the UTC date of a moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace halvern {

// Days counted from 1970-01-01 (negative before it).
using DayNumber = std::int64_t;

// The first and last days that a four-digit year can write: 0000-01-01 and
// 9999-12-31. Stored dates compare as text, so nothing outside them is made.
inline constexpr DayNumber first_writable_day = -719528;
inline constexpr DayNumber last_writable_day = 2932896;

// Exactly four digits, a hyphen, two digits, a hyphen and two digits, naming
// a day that exists. The error is the reason, for the first fault reading
// from the left: "input contains invalid characters", "premature end of
// input", "input is out of range" or "trailing input".
Result<DayNumber> parse_calendar_date(std::string_view text);

// YYYY-MM-DD; the day must lie between first_writable_day and
// last_writable_day.
std::string format_calendar_date(DayNumber day);

// The calendar date in UTC of a moment.
DayNumber utc_day_of(std::chrono::system_clock::time_point moment);

// `day` moved by `days`; none when the result leaves the writable days.
std::optional<DayNumber> add_days(DayNumber day, std::int64_t days);

}  // namespace halvern
