// The command bridge between the page and the program: the script injected
// into the program's own pages (window.__HALVERN__), the message handler that
// receives its calls, and the way answers and events reach the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// The page's side of the bridge, carrying the run's secret.
std::string bridge_script(std::string_view nonce, const MapServices& map_services);

// What names a call and its sender, read from the start of a message whose
// whole the reader refuses, so that the call can still be answered.
struct CallHeader {
    std::string nonce;
    std::string page;
    std::uint64_t id = 0;
};

// The top-level "nonce", "page" and "id" of a call's message when they stand
// before any member the reader cannot take, each once and of its kind (two
// strings and a whole number); none otherwise.
std::optional<CallHeader> read_call_header(std::string_view text);

// Injects the bridge script into the program's own pages (top frame only) and
// receives their calls; false when the message handler cannot be registered.
bool install_page_bridge(WebKitUserContentManager* content, const std::string& nonce, const MapServices& map_services);

// Sends an event to the main window's page (main loop only).
void emit_now(Shell& shell, const std::string& event, const json::Value& payload);

// A fresh secret for one run: 16 random bytes as lowercase hex.
std::string new_bridge_nonce();

}  // namespace halvern::platform
