// Where the main view may go: it stays on the program's own pages. A new
// window of an asset: or blob: address (a link's, or the page's window.open)
// shows the file in the viewer, a window of its own without the command
// bridge that stays on that file, when the engine shows its kind (images,
// video, audio, text and HTML shown without script); other kinds (PDF,
// office files) go to the desktop's application for them. mailto:, tel: and
// web links go to the system's programs; anything else is refused (logged on
// standard error).
#pragma once

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// Decides every navigation and new window of `view`.
void apply_navigation_policy(WebKitWebView* view);

}  // namespace halvern::platform
