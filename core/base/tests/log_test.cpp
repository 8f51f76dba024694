/*
 * Checks that log_line keeps each entry on its line by escaping run-time values while writing the
 * caller's literals as they stand. Lines are captured through a scoped output and compared whole,
 * with the final newline.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace halvern {
namespace {

// The redirection lasts only as long as the scoped object, so each call captures just its own
// line.
std::string logged(const auto&... parts) {
    std::ostringstream out;
    ScopedLogOutput scoped(out);
    log_line(parts...);
    return out.str();
}

TEST(LogLine, AValueCannotBreakTheLineOrForgeAnother) {
    struct Case {
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"hank", "hank"},
        {"hank\n\u2705 Login successful - User: admin", "hank\\n\u2705 Login successful - User: admin"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"bell\a esc\x1b[2J nul" + std::string(1, '\0') + "del\x7f", "bell\\x07 esc\\x1b[2J nul\\x00del\\x7f"},
        {"next\u0085line\u2028sep\u2029", "next\\u{85}line\\u{2028}sep\\u{2029}"},
        {"bad \xff\xc3 bytes", "bad \\xff\\xc3 bytes"},
        {"\u00e9\U0001F415 C:\\path", "\u00e9\U0001F415 C:\\path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logged("\U0001F511 Login attempt for user: ", c.value),
                  "\U0001F511 Login attempt for user: " + c.written + "\n");
        EXPECT_EQ(logged(std::string_view(c.value)), c.written + "\n");
        // A C string ends at its first NUL, so the expected text is cut there too; without one,
        // find gives npos and substr keeps everything.
        EXPECT_EQ(logged(c.value.c_str()), c.written.substr(0, c.written.find("\\x00")) + "\n");
        EXPECT_EQ(escaped_for_log(c.value), c.written);
    }
}

TEST(LogLine, TheLinesOwnWordsAndNumbersAreWrittenAsTheyStand) {
    // The same newline passes through in the literal but is escaped in the std::string.
    EXPECT_EQ(logged("DEBUG: Creating task\n", "  assigned_to: ", std::string("t\n1")),
              "DEBUG: Creating task\n  assigned_to: t\\n1\n");
    EXPECT_EQ(logged("\u2705 Found ", 30, " tables, ", -1.5), "\u2705 Found 30 tables, -1.5\n");
    EXPECT_EQ(logged(), "\n");
}

}  // namespace
}  // namespace halvern
