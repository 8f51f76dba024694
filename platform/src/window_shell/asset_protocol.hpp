// The two schemes the views load from: halvern://localhost serves the
// embedded page (with its content-security policy), asset://localhost/<path>
// serves local files the asset scope allows (403 otherwise), with single byte
// ranges answered 206 so media elements can seek.
#pragma once

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// Registers both schemes on `context`, as secure and CORS-enabled.
void register_page_schemes(WebKitWebContext* context);

}  // namespace halvern::platform
