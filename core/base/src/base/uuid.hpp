// Random identifiers for stored rows and session tokens.
#pragma once

#include <string>

namespace halvern {

// A random UUID version 4 in lower-case hyphenated form (36 characters).
std::string new_uuid_v4();

}  // namespace halvern
