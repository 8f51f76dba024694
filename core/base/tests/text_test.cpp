/*
 * Table-driven checks of the base text helpers: trimming, UTF-8 decoding and control-character
 * classification. Each case row holds an input with its expected results, and a loop runs the
 * functions over the rows, printing the input when a check fails. The trimming and decoding tables
 * both hold malformed bytes, since the helpers must take input that is not valid UTF-8.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace halvern {
namespace {

TEST(UnicodeTrim, RemovesUnicodeWhiteSpaceAtBothEndsOrAtTheEndOnly) {
    struct Case {
        const char* input;
        const char* expected;
        const char* end_trimmed;
    };
    const Case cases[] = {
        {"  Crash on save  ", "Crash on save", "  Crash on save"},
        {"\t\n\r\v\f x \t", "x", "\t\n\r\v\f x"},
        {"\u00a0\u2003\u3000title\u2028\u2029\u0085", "title", "\u00a0\u2003\u3000title"},
        {"inner  \t space", "inner  \t space", "inner  \t space"},
        {"", "", ""},
        {" \t\n", "", ""},
        {"\u200bzero-width is no space\u200b", "\u200bzero-width is no space\u200b", "\u200bzero-width is no space\u200b"},
        // A byte that starts no valid sequence is kept, as a character that is no space.
        {" \xFF x\xC3 ", "\xFF x\xC3", " \xFF x\xC3"},
        {"\xE2\x80 ", "\xE2\x80", "\xE2\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_unicode_space(c.input), c.expected) << c.input;
        EXPECT_EQ(trim_unicode_space_end(c.input), c.end_trimmed) << c.input;
    }
}

TEST(Utf8Decoder, LengthsAndRefusals) {
    struct Case {
        std::string_view bytes;
        std::size_t length;
        std::uint32_t code_point;
    };
    const Case cases[] = {
        {"A", 1, 0x41},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x80\xA8", 3, 0x2028},
        {"\xF0\x9F\x90\x95", 4, 0x1F415},
        {"\xC0\x80", 0, 0},          // overlong
        {"\xED\xA0\x80", 0, 0},      // surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
        {"\xE2\x80", 0, 0},          // truncated
        {"\x80", 0, 0},              // stray continuation byte
    };
    for (const auto& c : cases) {
        std::uint32_t code_point = 0;
        // A refusal is a length of 0, and `code_point` must then still read 0. For E2 80 A8 the
        // call returns 3 and gives 0x2028.
        EXPECT_EQ(decode_utf8(c.bytes, 0, code_point), c.length) << c.bytes;
        EXPECT_EQ(code_point, c.code_point) << c.bytes;
        // Each row holds one sequence at most, so the whole text is valid exactly when that
        // sequence decodes.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.length != 0) << c.bytes;
    }
}

TEST(ControlCharacters, AreTheC0AndC1RangesAndDelete) {
    for (std::uint32_t code_point : {0x00u, 0x09u, 0x0Au, 0x1Bu, 0x1Fu, 0x7Fu, 0x80u, 0x85u, 0x9Fu})
        EXPECT_TRUE(is_control_character(code_point)) << code_point;
    // 0x20, 0x7E and 0xA0 sit directly beside the control ranges and catch an off-by-one bound.
    for (std::uint32_t code_point : {0x20u, 0x7Eu, 0xA0u, 0xADu, 0x200Bu, 0x2028u, 0xFEFFu})
        EXPECT_FALSE(is_control_character(code_point)) << code_point;
}

}  // namespace
}  // namespace halvern
