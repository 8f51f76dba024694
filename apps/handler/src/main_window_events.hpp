// The main window's event handler: asks the page to place the outside-service
// windows again when the main window moves or changes size, and ends the
// program when the main window is asked to close.
#pragma once

#include "window_shell.hpp"

namespace halvern::app {

void on_main_window_event(platform::WindowEventContext& shell, const std::string& label, const platform::WindowEvent& event);

}  // namespace halvern::app
