// Text helpers: the one UTF-8 decoder and encoder, and the Unicode trim built on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvern {

// Decodes the UTF-8 sequence at `at` into `code_point` and answers its length
// in bytes; 0 (and `code_point` untouched) when the bytes there are no valid
// sequence: a stray or truncated byte, an overlong form, a surrogate, or a
// value above U+10FFFF.
std::size_t decode_utf8(std::string_view text, std::size_t at, std::uint32_t& code_point);

bool is_valid_utf8(std::string_view text);

// The text as valid UTF-8: each byte that starts no valid sequence becomes
// U+FFFD, valid sequences stay as they are.
std::string valid_utf8(std::string_view text);

// Appends the code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

// The control characters of Unicode (general category Cc): U+0000 to U+001F,
// U+007F and U+0080 to U+009F.
bool is_control_character(std::uint32_t code_point);

// The Unicode White_Space property (25 code points).
bool is_unicode_white_space(std::uint32_t code_point);

// The text without Unicode white space at either end; a byte that starts no
// valid sequence counts as a character that is not white space.
std::string trim_unicode_space(std::string_view text);

// The text without Unicode white space at its end, as trim_unicode_space.
std::string_view trim_unicode_space_end(std::string_view text);

}  // namespace halvern
