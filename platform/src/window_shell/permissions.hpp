// What the main view's page may ask of the machine beyond the page itself.
// The navigation map follows the handler's position, so the program's own
// page gets the location; every other request keeps the web engine's answer,
// which is no.
#pragma once

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

void answer_permission_requests(WebKitWebView* view);

}  // namespace halvern::platform
