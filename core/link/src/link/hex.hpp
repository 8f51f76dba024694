// Hexadecimal text of byte values, as the link writes and reads it: two
// lowercase digits a byte, high nibble first; either case is read back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace halvern::link {

std::string to_hex(std::span<const std::uint8_t> bytes);
// The same digits appended to `out`.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);
// The same digits written at `out`, which has room for two a byte.
void write_hex(char* out, std::span<const std::uint8_t> bytes);

// Fails with "Odd number of digits", or "Invalid character 'g' at position 3"
// (the first character that is no hex digit, its zero-based position).
Result<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace halvern::link
