// Stand-in commands for driving the window shell before the command table
// exists: "shell_test_echo" answers its arguments, "shell_test_fail" answers
// the error text it is given (or a fixed one).
#pragma once

#include "command_bridge.hpp"

namespace halvern::app {

CommandEntry shell_test_commands();

}  // namespace halvern::app
