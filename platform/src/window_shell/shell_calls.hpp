// The page's calls to the shell itself (every window.__HALVERN__ operation
// other than invoke), found by name in one table.
#pragma once

#include <span>
#include <string_view>

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

struct ShellCall {
    std::string_view name;  // as the bridge script sends it, e.g. "dialog.open"
    void (*run)(Shell& shell, const json::Value& args, CommandReply reply);
};

// Every shell call, in the order the bridge script lists them.
std::span<const ShellCall> shell_calls();

// Runs the named call on the main loop; a name not in the table answers
// "unknown shell operation <name>".
void run_shell_call(Shell& shell, std::string_view name, const json::Value& args, CommandReply reply);

}  // namespace halvern::platform
