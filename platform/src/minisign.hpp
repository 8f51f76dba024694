// Verification of minisign signatures (Ed25519), which update packages carry.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace halvern::platform {

// `public_key_base64`: the Base64 form of a minisign public-key file (its
// comment line and its key line). `signature_base64`: the Base64 form of a
// minisign signature file. Checks the key id, the signature of the data
// (plain, or over its BLAKE2b-512 digest) and the signature of the trusted
// comment.
Status verify_minisign(std::string_view data, std::string_view signature_base64, std::string_view public_key_base64);

}  // namespace halvern::platform
