// The outside-service windows: child web views laid over the main view in
// the main window's overlay, each in a web context of its own (ephemeral, no
// command bridge, none of the program's own schemes), placed by the box the
// commands give in physical screen pixels.
#pragma once

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// Lets the overlay place the service views at their boxes (main loop only).
void install_service_windows(GtkOverlay* overlay);

// Closes the service view with this label; false when there is none (main loop only).
bool close_service_window_now(const std::string& label);

}  // namespace halvern::platform
