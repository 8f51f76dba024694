// The command entry of the windowed program: every command of the table,
// with the main window's shell handed to the commands that take `app`.
#pragma once

#include "commands/command_bridge.hpp"
#include "commands/shell_handle.hpp"
#include "db/app_state.hpp"

namespace halvern::app {

// `state` must live until the process ends, and so must the entry (tasks it
// started may still be running); `emit_to_page` sends an event to the main
// window's page from any thread; `windows` are the shell's outside-service
// windows, which live as long.
CommandEntry window_command_entry(AppState& state, EventSink emit_to_page, ServiceWindows* windows);

}  // namespace halvern::app
