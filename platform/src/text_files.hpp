// Whole-file text reading and writing for the page's file operations.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace halvern::platform {

// The file's bytes as UTF-8 text; malformed sequences become U+FFFD.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file with the text, through a temporary file beside it so a
// failure never leaves half a file.
Status write_text_file(const std::filesystem::path& path, std::string_view text);

// Valid UTF-8, with each malformed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace halvern::platform
