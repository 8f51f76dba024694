/*
 * Writes 16 random bytes as a hyphenated identifier, and checks whether a text has that form.
 */
#include "base/uuid.hpp"

#include <array>

#include "base/random.hpp"

namespace halvern {

std::string new_uuid_v4() {
    std::array<unsigned char, 16> bytes;
    random_bytes(bytes.data(), bytes.size());
    // The upper half of byte 6 becomes the version digit, so 0xAB turns into 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, so this byte's first digit is 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

bool is_uuid_v4(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const bool hyphen = k == 8 || k == 13 || k == 18 || k == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // Index 14 is the first digit of byte 6: twelve digits and two hyphens stand before it.
    return text[14] == '4';
}

}  // namespace halvern
