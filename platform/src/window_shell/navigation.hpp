// Where the main view may go: it stays on the program's own pages. A new
// window of an asset: or blob: address (a link's, or the page's window.open)
// shows the file in the viewer, a window of its own without the command
// bridge that stays on that file, when the engine shows its kind (images,
// video, audio, text and HTML shown without script); other kinds (PDF,
// office files) go to the desktop's application for them when they are of a
// document kind (desktop_kinds.hpp); a file of another kind, or one the
// desktop has no application for, is not opened and the page is told with
// the event below. mailto:, tel: and
// web links go to the system's programs; anything else is refused (logged on
// standard error).
#pragma once

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// {"file": <name>, "kind": <the desktop's name for its kind>, "folder": <where
// it is kept>, "reason": "refused" | "no-application", "detail": <the desktop's words>}
inline constexpr const char* stored_file_not_opened_event = "viewer:not-opened";

// Decides every navigation and new window of `view`.
void apply_navigation_policy(WebKitWebView* view);

}  // namespace halvern::platform
