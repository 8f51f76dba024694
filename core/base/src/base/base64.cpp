/*
 * Turns bytes into Base64 text and back, with the codec's alphabet and padding flags as the
 * settings. Encoding packs three bytes into a 24-bit number and cuts it into four 6-bit indexes
 * into the alphabet; both encode_base64 forms end in append_base64. Decoding checks the whole text
 * first, collecting symbol values on the way, and builds bytes after the last check has passed, so
 * a failure carries no partial output.
 */
#include "base/base64.hpp"

namespace halvern {

const Base64Codec BASE64_STANDARD{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true, true};
const Base64Codec BASE64_STANDARD_UNPADDED{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", false,
                                          false};
const Base64Codec BASE64URL_UNPADDED{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false, false};

namespace {

// Gives a symbol's 6-bit value, which is its index in the alphabet, or -1. The three alphabets
// hold no '=', so padding is no symbol here.
int symbol_value(const Base64Codec& codec, char c) {
    for (int i = 0; i < 64; ++i)
        if (codec.alphabet[i] == c) return i;
    return -1;
}

Failure<Base64Error> invalid_byte(char c, std::size_t offset) {
    // The cast keeps bytes above 127 from showing as negative numbers: byte 0xC3 reads as 195.
    return fail(Base64Error{"Invalid byte " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                            std::to_string(offset) + "."});
}

}  // namespace

std::string encode_base64(const Base64Codec& codec, std::span<const std::uint8_t> bytes) {
    std::string out;
    append_base64(out, codec, bytes);
    return out;
}

void append_base64(std::string& out, const Base64Codec& codec, std::span<const std::uint8_t> bytes) {
    // Rounds up to whole groups, so 4 bytes reserve 8 characters; an unpadded codec may write
    // fewer.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += codec.alphabet[(n >> 18) & 63];
        out += codec.alphabet[(n >> 12) & 63];
        out += codec.alphabet[(n >> 6) & 63];
        out += codec.alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    // One byte left: its 8 bits fill two symbols, the second ending in four zero bits. "f" (0x66)
    // gives indexes 25 and 32, so "Zg", then "==" where the codec pads.
    if (rest == 1) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out += codec.alphabet[(n >> 18) & 63];
        out += codec.alphabet[(n >> 12) & 63];
        if (codec.pad_output) out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += codec.alphabet[(n >> 18) & 63];
        out += codec.alphabet[(n >> 12) & 63];
        out += codec.alphabet[(n >> 6) & 63];
        if (codec.pad_output) out += '=';
    }
}

std::string encode_base64(const Base64Codec& codec, std::string_view bytes) {
    return encode_base64(codec, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>, Base64Error> decode_base64(const Base64Codec& codec, std::string_view text) {
    const std::size_t n = text.size();
    // A lone symbol carries 6 bits, too few for a byte. The last character is tested first so that
    // a stray line end is named as the bad byte: "Zg==" and a newline fail with byte 10 at offset
    // 4.
    if (n % 4 == 1) {
        char last = text[n - 1];
        if (last != '=' && symbol_value(codec, last) < 0) return invalid_byte(last, n - 1);
        return fail(Base64Error{"Encoded text cannot have a 6-bit remainder."});
    }
    // One pass in order: a '=' may only start the padding of the last group,
    // after at least two symbols of it, and only '=' may follow it.
    const std::size_t last_group_start = n == 0 ? 0 : ((n - 1) / 4) * 4;
    // Stays n until the first '=', then holds that position, which is the count of real symbols.
    std::size_t symbols = n;
    std::vector<int> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (symbols != n) {
            if (text[i] != '=') return invalid_byte(text[i], i);
            continue;
        }
        if (text[i] == '=') {
            if (i < last_group_start || i - last_group_start < 2) return invalid_byte('=', i);
            symbols = i;
            continue;
        }
        int v = symbol_value(codec, text[i]);
        if (v < 0) return invalid_byte(text[i], i);
        values.push_back(v);
    }
    std::size_t padding = n - symbols;
    std::size_t last_group = symbols % 4;
    if (codec.padding_required) {
        // Padding must fill the group to four: "Zg=" has 2 + 1 and "Zg" has 2 + 0, so both fail.
        if (last_group != 0 && last_group + padding != 4) return fail(Base64Error{"Invalid padding"});
        if (last_group == 0 && padding != 0) return fail(Base64Error{"Invalid padding"});
    } else if (padding != 0) {
        return fail(Base64Error{"Invalid padding"});
    }
    // A last group of one symbol cannot reach here: the length check and the
    // padding position rule above both refuse it.
    if (last_group != 0) {
        // Two symbols hold 12 bits for one byte and three hold 18 for two, leaving 4 or 2 low bits
        // over. These must be zero, or several texts would decode to the same bytes: in "Zh==" the
        // 'h' is 33, whose low four bits are 1, so it is refused.
        int leftover_mask = last_group == 2 ? 0x0F : 0x03;
        if (values[symbols - 1] & leftover_mask) {
            return fail(Base64Error{"Invalid last symbol " +
                                    std::to_string(static_cast<unsigned char>(text[symbols - 1])) + ", offset " +
                                    std::to_string(symbols - 1) + "."});
        }
    }
    std::vector<std::uint8_t> out;
    out.reserve(symbols * 3 / 4);
    std::size_t i = 0;
    for (; i + 4 <= symbols; i += 4) {
        std::uint32_t v = (std::uint32_t(values[i]) << 18) | (std::uint32_t(values[i + 1]) << 12) |
                          (std::uint32_t(values[i + 2]) << 6) | std::uint32_t(values[i + 3]);
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    if (last_group == 2) {
        std::uint32_t v = (std::uint32_t(values[i]) << 18) | (std::uint32_t(values[i + 1]) << 12);
        out.push_back(static_cast<std::uint8_t>(v >> 16));
    } else if (last_group == 3) {
        std::uint32_t v =
            (std::uint32_t(values[i]) << 18) | (std::uint32_t(values[i + 1]) << 12) | (std::uint32_t(values[i + 2]) << 6);
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

}  // namespace halvern
