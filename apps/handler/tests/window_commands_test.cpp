#include "window_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvern {
namespace {

TEST(WindowCommands, CallsTheCommandTable) {
    static AppState state;
    CommandEntry entry = app::window_command_entry(state, [](std::string, json::Value) {}, nullptr);
    std::vector<std::string> errors;
    int successes = 0;
    CommandReply reply{[&](json::Value) { ++successes; }, [&](std::string e) { errors.push_back(std::move(e)); }};
    entry("get_teams", json::Object{}, reply);
    entry("nope", json::Object{}, reply);
    // a window shell lets window commands through to their bodies: hiding a
    // window that does not exist succeeds
    entry("hide_resource_window", json::Object{{"resourceId", "flock"}}, reply);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "invalid args `token` for command `get_teams`: command get_teams missing required key token",
                          "command nope not found",
                      }));
    EXPECT_EQ(successes, 1);
}

}  // namespace
}  // namespace halvern
