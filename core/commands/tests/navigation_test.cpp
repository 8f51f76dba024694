// Route parsing: coordinate pairs, cross streets, and the home position that
// an intersection answers.
#include "commands/navigation.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace halvern {
namespace {

using namespace halvern::commands;

const HomeSetting home = std::optional<HomePosition>(HomePosition{40.25, -111.5, "Turn left onto Center St"});
const std::string unrecognized = "Unrecognized input format. Provide cross-streets or lat/long numbers.";

// "ok" with the answer's parts, or the error text.
std::string describe(const Result<NavigationResult>& result) {
    if (!result) return result.error();
    std::string out = result->status + " " + std::to_string(result->latitude) + " " +
                      std::to_string(result->longitude);
    for (const auto& line : result->instructions) out += " | " + line;
    return out;
}

TEST(RouteParsing, CoordinatePairs) {
    struct Case {
        std::string input;
        double latitude;
        double longitude;
    };
    const std::vector<Case> cases = {
        {"12.5, -45.25", 12.5, -45.25},
        {"12.5,-45.25", 12.5, -45.25},
        {"  12.5,   -45.25 \t\n", 12.5, -45.25},
        {"\u3000\u00a012.5, -45.25\u2029", 12.5, -45.25},  // Unicode white space is trimmed too
        {"12.5,\u200a-45.25", 12.5, -45.25},                  // and may follow the comma
        {"91.5, 200.25", 91.5, 200.25},                       // no range check
        {"-0.0, 0.0", -0.0, 0.0},
        // A fraction too small for a 64-bit float reads as zero.
        {"0." + std::string(400, '0') + "1, 1.0", 0.0, 1.0},
    };
    for (const auto& c : cases) {
        auto result = route_destination(c.input, home);
        ASSERT_TRUE(result) << c.input << ": " << result.error();
        EXPECT_EQ(result->status, "COORDINATES_DETECTED") << c.input;
        EXPECT_EQ(result->latitude, c.latitude) << c.input;
        EXPECT_EQ(result->longitude, c.longitude) << c.input;
        EXPECT_EQ(result->instructions, std::vector<std::string>{"Proceed to coordinate drop"}) << c.input;
    }
}

TEST(RouteParsing, CoordinatesNeedNoHomePosition) {
    auto result = route_destination("1.5, 2.5", std::optional<HomePosition>());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->latitude, 1.5);
}

TEST(RouteParsing, CoordinatesThatDoNotRead) {
    const std::string huge = "1" + std::string(400, '0') + ".5";
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Digits of other scripts match the pattern but do not read.
        {"12.5, -\u0664\u0665.\u0662\u0665", "Invalid longitude"},
        {"\u0661\u0662.5, -45.25", "Invalid latitude"},
        {"\uff11.5, \uff12.5", "Invalid latitude"},  // fullwidth digits
        {"12.5, 4\U0001D7D8.5", "Invalid longitude"},  // mathematical double-struck digit
        // Too large for a 64-bit float: refused rather than answered as infinity.
        {huge + ", 1.0", "Invalid latitude"},
        {"1.0, -" + huge, "Invalid longitude"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(route_destination(c.input, home)), c.expected) << c.input;
}

TEST(RouteParsing, Intersections) {
    struct Case {
        std::string input;
        std::string first;
        std::string second;
    };
    const std::vector<Case> cases = {
        {"Main St & 5th Ave", "Main St", "5th Ave"},
        {"Oak at Elm", "Oak", "Elm"},
        {"Oak/Elm", "Oak", "Elm"},
        {"  Oak  /  Elm  ", "Oak", "Elm"},
        // The first separator found is the "at" inside the first word.
        {"Plateau Rd / Main St", "Pl", "eau Rd / Main St"},
        {"Oak\u3000&\u00a0Elm", "Oak", "Elm"},
        // The separator cannot open the text: the first part needs a character.
        {"/Oak/Elm", "/Oak", "Elm"},
        // A line feed ends the second part, and no part spans one.
        {"Oak/Elm\nignored", "Oak", "Elm"},
        {"North\nOak / Elm", "Oak", "Elm"},
        {"Oak /\nElm", "Oak", "Elm"},
        {"Oak\n/Elm", "Oak", "Elm"},  // white space around the separator may be a line feed
        // Numbers without the comma are no coordinates; with a separator, streets.
        {"12.5 / 45.25", "12.5", "45.25"},
        {"caf\u00e9 at \u00fcber", "caf\u00e9", "\u00fcber"},
    };
    for (const auto& c : cases) {
        auto result = route_destination(c.input, home);
        ASSERT_TRUE(result) << c.input << ": " << result.error();
        EXPECT_EQ(result->status, "INTERSECTION_DETECTED") << c.input;
        EXPECT_EQ(result->latitude, 40.25);
        EXPECT_EQ(result->longitude, -111.5);
        EXPECT_EQ(result->instructions, (std::vector<std::string>{"Approach intersection of " + c.first + " and " +
                                                                      c.second,
                                                                  "Turn left onto Center St"}))
            << c.input;
    }
}

TEST(RouteParsing, UnrecognizedTexts) {
    for (std::string input : {"", "   ", "\u3000\n", "12, -45", "12.5 -45.25", "Main Street", "/", "Oak /", "&Elm",
                              "12.5,, 45.25", "1.5.2, 3.5"})
        EXPECT_EQ(describe(route_destination(input, home)), unrecognized) << input;
}

TEST(RouteParsing, AnIntersectionNeedsTheHomePosition) {
    EXPECT_EQ(describe(route_destination("Oak / Elm", std::optional<HomePosition>())),
              "The home position is not configured: set HALVERN_HOME_LATITUDE, HALVERN_HOME_LONGITUDE and "
              "HALVERN_HOME_TURN_INSTRUCTION");
    EXPECT_EQ(describe(route_destination("Oak / Elm", HomeSetting(fail("bad setting")))), "bad setting");
    // Unrecognized text is refused as such, whatever the setting.
    EXPECT_EQ(describe(route_destination("Oak", HomeSetting(fail("bad setting")))), unrecognized);
}

TEST(RouteParsing, HomePositionFromTheEnvironment) {
    struct Case {
        const char* latitude;
        const char* longitude;
        const char* instruction;
        std::string expected;  // "none", the position, or the error
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, "none"},
        {"40.5", "-111.25", nullptr, "none"},
        {"40.5", "", "Turn right", "none"},
        {"40.5", "-111.25", "Turn right onto Main St", "40.5 -111.25 Turn right onto Main St"},
        {"40", "-111", "Turn", "40 -111 Turn"},
        {"north", "-111.25", "Turn", "The home position setting HALVERN_HOME_LATITUDE is not a decimal number: north"},
        {"40.5", "-111.25x", "Turn",
         "The home position setting HALVERN_HOME_LONGITUDE is not a decimal number: -111.25x"},
        {"1e999", "1", "Turn", "The home position setting HALVERN_HOME_LATITUDE is not a decimal number: 1e999"},
    };
    auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const auto& c : cases) {
        put("HALVERN_HOME_LATITUDE", c.latitude);
        put("HALVERN_HOME_LONGITUDE", c.longitude);
        put("HALVERN_HOME_TURN_INSTRUCTION", c.instruction);
        auto setting = home_position_setting();
        std::string got;
        if (!setting)
            got = setting.error();
        else if (!*setting)
            got = "none";
        else {
            char buffer[128];
            snprintf(buffer, sizeof buffer, "%g %g ", (*setting)->latitude, (*setting)->longitude);
            got = buffer + (*setting)->turn_instruction;
        }
        EXPECT_EQ(got, c.expected) << (c.latitude ? c.latitude : "-");
    }
    unsetenv("HALVERN_HOME_LATITUDE");
    unsetenv("HALVERN_HOME_LONGITUDE");
    unsetenv("HALVERN_HOME_TURN_INSTRUCTION");
}

}  // namespace
}  // namespace halvern
