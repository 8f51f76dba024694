// The command bridge between the page and the program: the script injected
// into the program's own pages (window.__HALVERN__), the message handler that
// receives its calls, and the way answers and events reach the page.
#pragma once

#include <string>
#include <string_view>

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// The page's side of the bridge, carrying the run's secret.
std::string bridge_script(std::string_view nonce, const MapServices& map_services);

// Injects the bridge script into the program's own pages (top frame only) and
// receives their calls; false when the message handler cannot be registered.
bool install_page_bridge(WebKitUserContentManager* content, const std::string& nonce, const MapServices& map_services);

// Sends an event to the main window's page (main loop only).
void emit_now(Shell& shell, const std::string& event, const json::Value& payload);

// A fresh secret for one run: 16 random bytes as lowercase hex.
std::string new_bridge_nonce();

}  // namespace halvern::platform
