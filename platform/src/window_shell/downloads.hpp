// Downloads: a file the page builds itself (a blob: or data: link with
// `download`) is saved where the user says in a save dialog; nothing else is
// downloaded.
#pragma once

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// Handles every download the views of `context` start.
void handle_downloads(WebKitWebContext* context);

}  // namespace halvern::platform
