// Argon2id password hashes in their PHC string form.
#pragma once

#include <string>
#include <string_view>

#include "db/database.hpp"

namespace halvern {

// Argon2id (v19, m=19456, t=2, p=1, 32-byte output) PHC string with a fresh
// 16-byte salt.
CoreResult<std::string> hash_password(std::string_view password);
// Whether the password matches a stored PHC string of any Argon2 variant and
// parameters; a text that is no PHC string is an error.
CoreResult<bool> verify_password(std::string_view password, std::string_view stored);

}  // namespace halvern
