/*
 * Converts between YYYY-MM-DD text and a count of days, leaning on the chrono calendar types for
 * month lengths and leap years. Parsing walks the text beside a fixed pattern and stops at the
 * first fault. The count makes moving a date plain arithmetic, after which add_days checks that
 * the result can still be written.
 */
#include "base/calendar.hpp"

#include <cstdio>

namespace halvern {

namespace {

using namespace std::chrono;

DayNumber day_number(int year, unsigned month, unsigned day) {
    return sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day))
        .time_since_epoch()
        .count();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<DayNumber> parse_calendar_date(std::string_view text) {
    // The pattern: 'd' a digit, '-' the hyphen.
    constexpr std::string_view pattern = "dddd-dd-dd";
    int fields[3] = {0, 0, 0};
    int field = 0;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (at >= text.size()) return fail("premature end of input");
        const char c = text[at];
        if (pattern[at] == '-') {
            if (c != '-') return fail("input contains invalid characters");
            ++field;
            continue;
        }
        if (!is_digit(c)) return fail("input contains invalid characters");
        fields[field] = fields[field] * 10 + (c - '0');
        // A field is judged as soon as it has been read.
        if (at == 6 && (fields[1] < 1 || fields[1] > 12)) return fail("input is out of range");
        // Position 9 is the day's last digit, so the whole date is known here: 2024-02-29 passes
        // and 2023-02-29 is out of range.
        if (at == 9) {
            auto date = std::chrono::year(fields[0]) / std::chrono::month(static_cast<unsigned>(fields[1])) /
                        std::chrono::day(static_cast<unsigned>(fields[2]));
            if (!date.ok()) return fail("input is out of range");
        }
    }
    // Reached once the first ten characters name a real day, so "2024-13-01x" fails on its month
    // and not as trailing input.
    if (text.size() > pattern.size()) return fail("trailing input");
    return day_number(fields[0], static_cast<unsigned>(fields[1]), static_cast<unsigned>(fields[2]));
}

std::string format_calendar_date(DayNumber day) {
    year_month_day date{sys_days(days(day))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

DayNumber utc_day_of(system_clock::time_point moment) {
    // Rounds down, not towards zero: a second before 1970 falls on day -1, where a plain
    // duration_cast would give day 0.
    return floor<days>(moment).time_since_epoch().count();
}

std::optional<DayNumber> add_days(DayNumber day, std::int64_t count) {
    DayNumber moved = 0;
    // The overflow test comes first, since the range check needs a sum that has not wrapped.
    if (__builtin_add_overflow(day, count, &moved)) return std::nullopt;
    if (moved < first_writable_day || moved > last_writable_day) return std::nullopt;
    return moved;
}

}  // namespace halvern
