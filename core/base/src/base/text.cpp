/*
 * Decodes, checks, repairs, trims and encodes UTF-8 text. The validity check, the repair and both
 * trims walk the text through decode_utf8, stepping by the length it answers, so they agree on
 * what a valid sequence is. A length of 0 means no valid sequence starts there; the check stops at
 * it, while the others step over a single byte and go on.
 */
#include "base/text.hpp"

namespace halvern {

// The index must lie inside the text, as s[i] is read before any length check. Example: E2 82 AC
// starts with cp = 2, becomes 0x82 after the second byte and 0x20AC after the third.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& code_point) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (b < 0x80) {
        code_point = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Lead bytes alone don't rule out every bad value: E0 80 80 has the right shape but gives 0,
    // below the 0x800 that needs three bytes.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    code_point = cp;
    return len;
}

bool is_valid_utf8(std::string_view text) {
    std::uint32_t code_point;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = decode_utf8(text, at, code_point);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // A replaced byte grows from one byte to three, so the 8 spare bytes cover four replacements
    // before the string has to grow.
    out.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code_point = 0;
        std::size_t length = decode_utf8(text, at, code_point);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moving on by one byte lets a valid character right after a bad byte survive. A
            // truncated E2 82 at the end gives two replacement characters.
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

bool is_control_character(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_unicode_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The length of the character at `at` and whether it is white space.
std::size_t character_at(std::string_view text, std::size_t at, bool& white_space) {
    std::uint32_t code_point = 0;
    std::size_t length = decode_utf8(text, at, code_point);
    white_space = length != 0 && is_unicode_white_space(code_point);
    // An undecodable byte counts as one, never 0, so the trimming loops always advance.
    return length == 0 ? 1 : length;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
    bool white_space = false;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = character_at(text, begin, white_space);
        if (!white_space) break;
        begin += length;
    }
    std::size_t end = begin;
    // The end is found by going forward, since characters vary in length. For " a b " begin is 1
    // and end moves to 2 and then 4, which keeps the inner space. Text of white space alone leaves
    // end equal to begin and gives an empty string.
    for (std::size_t at = begin; at < text.size();) {
        at += character_at(text, at, white_space);
        if (!white_space) end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

// The result points into the caller's text, so that storage must outlive it.
std::string_view trim_unicode_space_end(std::string_view text) {
    bool white_space = false;
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        at += character_at(text, at, white_space);
        if (!white_space) end = at;
    }
    return text.substr(0, end);
}

// Example: U+00E9 takes the two-byte branch, where 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace halvern
