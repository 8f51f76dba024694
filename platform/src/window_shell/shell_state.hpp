// What the parts of the window shell share: the one shell of the process, the
// program's own origin, and the way back onto the main loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "asset_scope.hpp"
#include "map_services.hpp"
#include "updater.hpp"
#include "window_shell.hpp"

namespace halvern::platform {

inline constexpr const char* app_scheme = "halvern";
inline constexpr const char* app_origin = "halvern://localhost";
inline constexpr const char* asset_scheme = "asset";
inline constexpr const char* window_title = "Halvern Zeruzud";

struct Shell {
    ShellOptions options;
    CommandEntry commands;
    WindowEventHandler on_window_event;
    WindowEventContext handle;
    GtkWidget* window = nullptr;
    // Holds the main view and, over it, the outside-service views.
    GtkWidget* overlay = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    std::string nonce;
    std::string csp;
    MapServices map_services;
    AssetScope scope;
    UpdaterSettings updater;
    std::mutex release_mutex;
    std::optional<Release> release;  // the last check's answer, for install
    // The program file, named at start: once an update has replaced it,
    // /proc/self/exe names the old, deleted file.
    std::filesystem::path executable;
    int x = -1, y = -1, width = -1, height = -1;
    std::thread::id main_thread;
};

// Set once by run_shell and never freed; null before. GTK's handlers reach
// the shell through it, and so do answers that arrive from worker threads.
inline std::atomic<Shell*> the_shell{nullptr};

// Runs the task on the main loop (GTK and WebKit are used only from there).
void run_on_main(std::function<void()> task);

// Whether the address is on the program's own origin, halvern://localhost.
bool is_own_origin(const char* uri);

}  // namespace halvern::platform
