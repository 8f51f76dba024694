// The folder that holds the running program's executable.
#pragma once

#include <filesystem>
#include <optional>

namespace halvern {

// None when the executable's path cannot be read.
std::optional<std::filesystem::path> executable_dir();

}  // namespace halvern
