#include "window_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvern {
namespace {

TEST(WindowCommands, CallsTheCommandTable) {
    static AppState state;
    CommandEntry entry = app::window_command_entry(state, [](std::string, json::Value) {});
    std::vector<std::string> errors;
    CommandReply reply{[](json::Value) {}, [&](std::string e) { errors.push_back(std::move(e)); }};
    entry("get_teams", json::Object{}, reply);
    entry("nope", json::Object{}, reply);
    // a window shell lets window commands through to their bodies
    entry("hide_resource_window", json::Object{{"resourceId", "flock"}}, reply);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "invalid args `token` for command `get_teams`: command get_teams missing required key token",
                          "command nope not found",
                          "command hide_resource_window is not implemented yet",
                      }));
}

}  // namespace
}  // namespace halvern
