// The program's window shell: the main window with its web view showing the
// embedded page, the command bridge between page and back end, events to the
// page, the asset protocol, dialogs, file access, the updater and relaunch.
// The page's side of the bridge is described in README.md beside this file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_bridge.hpp"
#include "commands/shell_handle.hpp"

namespace halvern::platform {

enum class WindowEventKind { Moved, Resized, CloseRequested, Other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Other;
};

// What a window-event handler may ask of the shell.
struct WindowEventContext {
    // Emits an event to the main window's page.
    EventSink emit;
    // Asks the window with this label to close; false when there is none.
    std::function<bool(const std::string& label)> close_window;
};

// Called on the main thread for every event of every window.
using WindowEventHandler = std::function<void(WindowEventContext& shell, const std::string& label, const WindowEvent& event)>;

struct ShellOptions {
    // Lets WebKitWebDriver drive the program; dialogs then take their answers
    // from the file named by HALVERN_DIALOG_ANSWERS instead of opening.
    bool automation = false;
    // The program's own command line, for relaunching.
    std::vector<std::string> argv;
    // Folders whose files the page may show through the asset protocol.
    std::vector<std::filesystem::path> viewable_folders;
    // The folder that holds the file store: records of earlier versions name
    // their copies relative to it ("./halvern_files/...").
    std::filesystem::path store_parent;
};

// The command line switch that turns automation on.
inline constexpr const char* automation_switch = "--automation";

// Builds the main window and runs the event loop. Returns only when the shell
// cannot start (with the exit status 101 and a report on standard error) or
// when the loop ends without the process having ended.
int run_shell(const ShellOptions& options, CommandEntry commands, WindowEventHandler on_window_event);

// The outside-service windows over the main window (callable from any thread
// once the shell runs; before that every operation fails).
ServiceWindows& service_windows();

// Emits an event to the main window's page from any thread; events emitted
// before the window exists are dropped.
void emit_to_main_window(std::string event, json::Value payload);

}  // namespace halvern::platform
