/*
 * Reads the link that Linux keeps at /proc/self/exe and gives the folder part of its target.
 */
#include "base/executable_dir.hpp"

#include <system_error>

namespace halvern {

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace halvern
