// Calendar dates: the strict YYYY-MM-DD reading with its reason texts, the
// UTC date of a moment, and moving a date by a count of days.
#include "base/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace halvern {
namespace {

using namespace std::chrono;

// Writes a parsed date back as text, so a row checks the reader and the formatter together, and a
// failure shows as "error: " and its reason.
std::string parsed(std::string_view text) {
    auto day = parse_calendar_date(text);
    return day ? format_calendar_date(*day) : "error: " + day.error();
}

// Three kinds of fault are told apart: text that ends too soon, a character that doesn't fit the
// pattern, and a day or month that doesn't exist. Where a text has several, the leftmost decides:
// "2024-13" is out of range, not too short, and "2024-02-30T00" is out of range, not trailing
// input.
TEST(CalendarDate, ReadsOnlyTheStrictPatternAndNamesTheFirstFault) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"2024-03-01", "2024-03-01"},
        {"2024-02-29", "2024-02-29"},
        {"0000-01-01", "0000-01-01"},
        {"9999-12-31", "9999-12-31"},
        {"", "error: premature end of input"},
        {"2024", "error: premature end of input"},
        {"2024-03", "error: premature end of input"},
        {"2024-03-1", "error: premature end of input"},
        {"01/03/2024", "error: input contains invalid characters"},
        {"2024/03/01", "error: input contains invalid characters"},
        {" 2024-03-01", "error: input contains invalid characters"},
        {"+2024-03-01", "error: input contains invalid characters"},
        {"2024-3-01", "error: input contains invalid characters"},
        {"2024-03-0\xC3\xA9", "error: input contains invalid characters"},
        {"2024-03-01T10:00:00", "error: trailing input"},
        {"2024-03-01 ", "error: trailing input"},
        {"2024-02-30", "error: input is out of range"},
        {"2023-02-29", "error: input is out of range"},
        {"2024-13-01", "error: input is out of range"},
        {"2024-00-10", "error: input is out of range"},
        {"2024-04-31", "error: input is out of range"},
        {"2024-01-00", "error: input is out of range"},
        {"2024-01-32", "error: input is out of range"},
        // Reading from the left: the month is judged before what follows it.
        {"2024-13-xx", "error: input is out of range"},
        {"2024-13", "error: input is out of range"},
        {"2024-02-30T00", "error: input is out of range"},
        {"2024-1x-01", "error: input contains invalid characters"},
    };
    // The text is printed in quotes so that a leading or trailing blank shows in the failure
    // message.
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << '"' << c.text << '"';
}

// A date is held as a count of days with 1970-01-01 as 0, so earlier dates are negative. The two
// named limits must match the first and last date that four year digits can write.
TEST(CalendarDate, CountsDaysFromTheEpochAcrossTheWritableYears) {
    EXPECT_EQ(*parse_calendar_date("1970-01-01"), 0);
    EXPECT_EQ(*parse_calendar_date("1969-12-31"), -1);
    EXPECT_EQ(*parse_calendar_date("0000-01-01"), first_writable_day);
    EXPECT_EQ(*parse_calendar_date("9999-12-31"), last_writable_day);
    // Two days, not one, because 2024 has a 29 February between them.
    EXPECT_EQ(*parse_calendar_date("2024-03-01") - *parse_calendar_date("2024-02-28"), 2);
}

TEST(CalendarDate, TodayIsTheUtcDate) {
    // One second before the date changes, so the pair of checks below catches a boundary that is
    // off by a second.
    const auto just_before_midnight = sys_days(2024y / March / 1) + hours(23) + minutes(59) + seconds(59);
    EXPECT_EQ(format_calendar_date(utc_day_of(just_before_midnight)), "2024-03-01");
    EXPECT_EQ(format_calendar_date(utc_day_of(just_before_midnight + seconds(1))), "2024-03-02");
    // This moment lies 12 hours before the epoch. Division that rounds toward zero would give day
    // 0, 1970-01-01; the day must be rounded down to -1.
    EXPECT_EQ(format_calendar_date(utc_day_of(sys_days(1969y / December / 31) + hours(12))), "1969-12-31");
}

// Each limit is tested on the last step that still fits and on the first that doesn't, so a bound
// that is off by one fails here.
TEST(CalendarDate, MovingADateStopsAtTheWritableDaysWithoutWrapping) {
    const DayNumber today = *parse_calendar_date("2024-03-01");
    // Gives "none" for a move that leaves the writable days, so that both outcomes compare as
    // text.
    const auto moved = [&](std::int64_t days) {
        auto day = add_days(today, days);
        return day ? format_calendar_date(*day) : std::string("none");
    };
    EXPECT_EQ(moved(0), "2024-03-01");
    EXPECT_EQ(moved(30), "2024-03-31");
    // One day back from 1 March lands on the leap day.
    EXPECT_EQ(moved(-1), "2024-02-29");
    EXPECT_EQ(moved(last_writable_day - today), "9999-12-31");
    EXPECT_EQ(moved(last_writable_day - today + 1), "none");
    EXPECT_EQ(moved(first_writable_day - today), "0000-01-01");
    EXPECT_EQ(moved(first_writable_day - today - 1), "none");
    // The start day is a positive count, so simply adding the largest 64-bit value would overflow;
    // the limit has to be found without forming that sum.
    EXPECT_EQ(moved(std::numeric_limits<std::int64_t>::max()), "none");
    EXPECT_EQ(moved(std::numeric_limits<std::int64_t>::min()), "none");
}

}  // namespace
}  // namespace halvern
