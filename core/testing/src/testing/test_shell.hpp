// A window shell for command tests: no windows, and an application-data
// folder of the test's choosing.
#pragma once

#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "commands/shell_handle.hpp"

namespace halvern::testing {

// A shell without windows whose application-data folder is a given folder
// (the empty path: a shell that has none).
class TestShell : public ShellHandle {
public:
    explicit TestShell(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path app_data_dir() const override { return dir_; }
    void emit(const std::string&, const json::Value&) override {}
    bool has_windows() const override { return false; }

private:
    std::filesystem::path dir_;
};

}  // namespace halvern::testing
