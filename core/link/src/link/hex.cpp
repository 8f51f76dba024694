#include "link/hex.hpp"

#include <algorithm>
#include <array>

namespace halvern::link {

namespace {

constexpr std::int8_t not_a_digit = -1;

// Digit values by byte, so a review's megabytes decode without branching on
// character ranges.
constexpr std::array<std::int8_t, 256> digit_values = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(not_a_digit);
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    return table;
}();

// Both digits of every byte value, high nibble first.
constexpr std::array<char, 512> digit_pairs = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<char, 512> table{};
    for (std::size_t b = 0; b < 256; ++b) {
        table[2 * b] = digits[b >> 4];
        table[2 * b + 1] = digits[b & 0xF];
    }
    return table;
}();

int digit_value(char c) { return digit_values[static_cast<unsigned char>(c)]; }

std::string invalid_character(std::string_view text, std::size_t at) {
    // A byte is named as the character of that code point (Latin-1).
    auto b = static_cast<unsigned char>(text[at]);
    std::string shown;
    if (b < 0x80) {
        shown += static_cast<char>(b);
    } else {
        shown += static_cast<char>(0xC0 | (b >> 6));
        shown += static_cast<char>(0x80 | (b & 0x3F));
    }
    return "Invalid character '" + shown + "' at position " + std::to_string(at);
}

}  // namespace

void write_hex(char* out, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        out[0] = digit_pairs[2u * b];
        out[1] = digit_pairs[2u * b + 1];
        out += 2;
    }
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    // Written through a small buffer: appending runs keeps the string from
    // being zero-filled first and checked for room on every character.
    char chunk[4096];
    constexpr std::size_t bytes_per_chunk = sizeof chunk / 2;
    out.reserve(out.size() + bytes.size() * 2);
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), bytes_per_chunk);
        write_hex(chunk, bytes.first(n));
        out.append(chunk, 2 * n);
        bytes = bytes.subspan(n);
    }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_hex(out, bytes);
    return out;
}

Result<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return fail("Odd number of digits");
    std::vector<std::uint8_t> out(text.size() / 2);
    const char* in = text.data();
    for (std::size_t i = 0; i < out.size(); ++i, in += 2) {
        const int high = digit_value(in[0]);
        const int low = digit_value(in[1]);
        if ((high | low) < 0) return fail(invalid_character(text, high < 0 ? 2 * i : 2 * i + 1));
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

}  // namespace halvern::link
