#include "link/hex.hpp"

namespace halvern::link {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

Result<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return fail("Odd number of digits");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit_value(text[i]);
        int low = digit_value(text[i + 1]);
        if (high < 0 || low < 0) {
            std::size_t at = high < 0 ? i : i + 1;
            // A byte is named as the character of that code point (Latin-1).
            auto b = static_cast<unsigned char>(text[at]);
            std::string shown;
            if (b < 0x80) {
                shown += static_cast<char>(b);
            } else {
                shown += static_cast<char>(0xC0 | (b >> 6));
                shown += static_cast<char>(0x80 | (b & 0x3F));
            }
            return fail("Invalid character '" + shown + "' at position " + std::to_string(at));
        }
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

}  // namespace halvern::link
