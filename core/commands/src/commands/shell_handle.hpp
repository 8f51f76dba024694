// What command bodies may ask of the window shell that called them, without
// knowing which shell it is (the GTK window, or the headless driver, which
// has no window).
#pragma once

#include <filesystem>
#include <string>

#include "base/json.hpp"

namespace halvern {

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
};

}  // namespace halvern
