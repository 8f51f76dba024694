// Where the main view may go: it stays on the program's own pages. A new
// window of an asset: or blob: address shows the file in a window of its own;
// mailto:, tel: and web links go to the system's programs; anything else is
// refused (logged on standard error).
#pragma once

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// Decides every navigation and new window of `view`.
void apply_navigation_policy(WebKitWebView* view);

}  // namespace halvern::platform
