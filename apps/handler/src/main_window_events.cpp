#include "main_window_events.hpp"

#include <cstdio>
#include <cstdlib>

#include "commands/resources.hpp"

namespace halvern::app {

void on_main_window_event(platform::WindowEventContext& shell, const std::string& label, const platform::WindowEvent& event) {
    if (label != "main") return;
    switch (event.kind) {
        case platform::WindowEventKind::Moved:
        case platform::WindowEventKind::Resized:
            shell.emit("resource-resync", nullptr);
            break;
        case platform::WindowEventKind::CloseRequested:
            // The outside-service windows, in the order of their list.
            for (auto resource : commands::outside_services) shell.close_window(commands::resource_window_label(resource));
            // Ends at once: no shutdown step runs and the database stays open.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        case platform::WindowEventKind::Other:
            break;
    }
}

}  // namespace halvern::app
