// Random identifiers for stored rows and session tokens.
#pragma once

#include <string>
#include <string_view>

namespace halvern {

// A random UUID version 4 in lower-case hyphenated form (36 characters).
std::string new_uuid_v4();

// Whether a text is one that new_uuid_v4 may have written: 36 characters,
// hyphens after the 8th, 12th, 16th and 20th digit, lower-case hexadecimal
// digits, and the version digit 4.
bool is_uuid_v4(std::string_view text);

}  // namespace halvern
