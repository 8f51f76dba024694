// The program's one Base64: the codecs of RFC 4648 that it uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace halvern {

struct Base64Codec {
    const char* alphabet;  // 64 symbols
    bool pad_output;
    bool padding_required;  // true: canonical padding required; false: padding forbidden
};

// Standard alphabet, padded (review PDFs, training-site images, photo data URLs).
extern const Base64Codec BASE64_STANDARD;
// Standard alphabet, no padding (the salt and output of password hash strings).
extern const Base64Codec BASE64_STANDARD_UNPADDED;
// URL-safe alphabet, no padding (the JWK members of the link identities).
extern const Base64Codec BASE64URL_UNPADDED;

// The text of a failed decode, e.g. "Invalid byte 10, offset 4."
struct Base64Error {
    std::string text;
};

std::string encode_base64(const Base64Codec& codec, std::span<const std::uint8_t> bytes);
std::string encode_base64(const Base64Codec& codec, std::string_view bytes);
// Appends the encoding to `out` (a data address's prefix, say) without a
// second copy of it.
void append_base64(std::string& out, const Base64Codec& codec, std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>, Base64Error> decode_base64(const Base64Codec& codec, std::string_view text);

}  // namespace halvern
