// What command bodies may ask of the window shell that called them, without
// knowing which shell it is (the GTK window, or the headless driver, which
// has no window).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace halvern {

// Screen positions and sizes in physical pixels.
struct WindowPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct MainWindowGeometry {
    WindowPosition inner_position;  // the client area's top-left corner on the screen
    WindowSize inner_size;
    double scale_factor = 1;
};

// A script the service window runs at the start of every document of its top
// frame whose address matches one of `allowed_pages` ("https://host/*"), in a
// script world of its own that the page's scripts cannot see.
struct IsolatedPageScript {
    std::string source;
    std::vector<std::string> allowed_pages;
};

struct ServiceWindowSpec {
    std::string label;
    std::string url;    // an outside address, never one of the program's own
    std::string title;
    std::string user_agent;
    std::optional<IsolatedPageScript> script;
};

// The outside-service windows: web views of their own laid over the main
// window, each with its own web context (no command bridge, none of the
// program's own pages or files). Found by label; callable from any thread.
class ServiceWindows {
public:
    virtual ~ServiceWindows() = default;
    // None when there is no main window or its position cannot be read.
    virtual std::optional<MainWindowGeometry> main_window() = 0;
    virtual bool exists(const std::string& label) = 0;
    // Builds the window hidden, loading its page.
    virtual Result<void> build(const ServiceWindowSpec& spec) = 0;
    virtual Result<void> set_position(const std::string& label, WindowPosition position) = 0;
    virtual Result<void> set_size(const std::string& label, WindowSize size) = 0;
    virtual Result<void> show(const std::string& label) = 0;
    virtual Result<void> hide(const std::string& label) = 0;
    virtual Result<void> focus(const std::string& label) = 0;
    virtual Result<void> close(const std::string& label) = 0;
    virtual Result<WindowPosition> outer_position(const std::string& label) = 0;
};

class ShellHandle {
public:
    virtual ~ShellHandle() = default;

    // The shell's per-user application data folder (task files and team
    // photos live under it; handler.db does not).
    virtual std::filesystem::path app_data_dir() const = 0;

    // Sends an event to the page, from any thread.
    virtual void emit(const std::string& event, const json::Value& payload) = 0;

    // Whether this shell can open windows (the outside-service windows).
    virtual bool has_windows() const = 0;

    // The outside-service windows; none in a shell without windows.
    virtual ServiceWindows* service_windows() { return nullptr; }
};

}  // namespace halvern
