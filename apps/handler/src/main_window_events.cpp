#include "main_window_events.hpp"

#include <cstdio>
#include <cstdlib>

namespace halvern::app {

namespace {
// Closed in this order when the main window closes.
const char* const resource_window_labels[] = {
    "flock_resource", "vigilant_resource", "tlo_resource", "watchduty_resource", "broadcastify_resource",
    "outlook_resource",
};
}  // namespace

void on_main_window_event(platform::WindowEventContext& shell, const std::string& label, const platform::WindowEvent& event) {
    if (label != "main") return;
    switch (event.kind) {
        case platform::WindowEventKind::Moved:
        case platform::WindowEventKind::Resized:
            shell.emit("resource-resync", nullptr);
            break;
        case platform::WindowEventKind::CloseRequested:
            for (const char* resource : resource_window_labels) shell.close_window(resource);
            // Ends at once: no shutdown step runs and the database stays open.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        case platform::WindowEventKind::Other:
            break;
    }
}

}  // namespace halvern::app
