/*
 * Reads the system clock and writes a moment as UTC text, splitting it into a day, a time of day
 * and a fraction of a second.
 */
#include "base/clock.hpp"

#include <cstdio>

namespace halvern {

TimePoint system_now() { return std::chrono::system_clock::now(); }

std::string format_rfc3339(TimePoint time) {
    using namespace std::chrono;
    auto nanos = time_point_cast<nanoseconds>(time);
    // Rounding down keeps the time of day from going negative for moments before 1970.
    auto day = floor<days>(nanos);
    year_month_day date{day};
    hh_mm_ss clock_time{floor<nanoseconds>(nanos - day)};
    auto fraction = static_cast<long long>(clock_time.subseconds().count());

    char text[48];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                               static_cast<long long>(clock_time.hours().count()),
                               static_cast<long long>(clock_time.minutes().count()),
                               static_cast<long long>(clock_time.seconds().count()));
    std::string out(text, static_cast<std::size_t>(length));
    if (fraction != 0) {
        // The fraction counts nanoseconds: 250000000 gives ".250", 250500000 gives ".250500" and
        // 1500 gives ".000001500".
        if (fraction % 1000000 == 0) {
            std::snprintf(text, sizeof text, ".%03lld", fraction / 1000000);
        } else if (fraction % 1000 == 0) {
            std::snprintf(text, sizeof text, ".%06lld", fraction / 1000);
        } else {
            std::snprintf(text, sizeof text, ".%09lld", fraction);
        }
        out += text;
    }
    // '+' sorts before '.' and before the digits, so "05+00:00" comes ahead of "05.250+00:00", and
    // that ahead of "05.250500+00:00".
    out += "+00:00";
    return out;
}

}  // namespace halvern
