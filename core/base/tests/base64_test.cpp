/*
 * Checks Base64 encoding and decoding under the padded standard codec and the unpadded URL codec.
 * Fixed tables pin the exact output and error texts, and a round trip covers a run of lengths.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace halvern;

namespace {

// Folds success and failure into one string, so a single table column can hold either the decoded
// bytes or the error text.
std::string decode_text(const Base64Codec& codec, std::string_view text) {
    auto r = decode_base64(codec, text);
    if (!r) return "error: " + r.error().text;
    return std::string(r->begin(), r->end());
}

}  // namespace

TEST(Base64, EncodesBothCodecs) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* standard;
        const char* url;
    };
    // The inputs of one to four bytes reach each remainder modulo three, and so each padding
    // length. The bytes 251 and 255 split into 62, 63 and 60, which puts both alphabet-specific
    // symbols in one text.
    const Case cases[] = {
        {{}, "", ""},
        {{'f'}, "Zg==", "Zg"},
        {{'f', 'o'}, "Zm8=", "Zm8"},
        {{'f', 'o', 'o'}, "Zm9v", "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg==", "Zm9vYg"},
        // The last two symbols of each alphabet.
        {{251, 255}, "+/8=", "-_8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_base64(BASE64_STANDARD, c.bytes), c.standard);
        EXPECT_EQ(encode_base64(BASE64URL_UNPADDED, c.bytes), c.url);
    }
}

// 32 bytes are 256 bits, so 43 symbols are needed. Padded, that is 11 groups of four, or 44
// characters, and the two bytes left over after ten full groups call for a single "=".
TEST(Base64, ThirtyTwoBytesHaveTheKeyLengths) {
    std::vector<std::uint8_t> key(32, 0xA5);
    std::string url = encode_base64(BASE64URL_UNPADDED, key);
    std::string standard = encode_base64(BASE64_STANDARD, key);
    EXPECT_EQ(url.size(), 43u);
    EXPECT_EQ(standard.size(), 44u);
    EXPECT_EQ(standard.back(), '=');
    auto back = decode_base64(BASE64URL_UNPADDED, url);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, key);
}

TEST(Base64, DecodesAndRefusesWithExactTexts) {
    struct Case {
        bool standard;
        const char* text;
        const char* expected;  // decoded bytes, or "error: ..."
    };
    // Each row pins which fault is reported first as well as its offset, counted from 0. For the
    // leftover bits: "h" has value 33, binary 100001, and one decoded byte uses only its top two
    // bits, so the low 0001 is refused where "g", value 32, passes.
    const Case cases[] = {
        {true, "", ""},
        {false, "", ""},
        {true, "Zm9vYg==", "foob"},
        {true, "Zm8=", "fo"},
        {false, "Zm9vYg", "foob"},
        {false, "Zm8", "fo"},
        // Two symbols with no padding: required under standard, forbidden under url.
        {true, "Zg", "error: Invalid padding"},
        {false, "Zg", "f"},
        {false, "Zg==", "error: Invalid padding"},
        {true, "Zg=", "error: Invalid padding"},
        {false, "Zm8=", "error: Invalid padding"},
        // A line feed inside the text.
        {true, "Zm9v\nZm9", "error: Invalid byte 10, offset 4."},
        // The length check comes before any symbol check.
        {true, "Zm9vY", "error: Encoded text cannot have a 6-bit remainder."},
        {true, "Zm9v=", "error: Encoded text cannot have a 6-bit remainder."},
        {false, "Zm9vY", "error: Encoded text cannot have a 6-bit remainder."},
        // ...except that a last byte that is no symbol is named.
        {true, "Zm9v!", "error: Invalid byte 33, offset 4."},
        {false, "+m9v", "error: Invalid byte 43, offset 0."},
        {true, "-m9v", "error: Invalid byte 45, offset 0."},
        // '=' only at the end of the last group, after two symbols.
        {true, "Z===", "error: Invalid byte 61, offset 1."},
        {true, "Zg==Zm9v", "error: Invalid byte 61, offset 2."},
        {true, "Zm=v", "error: Invalid byte 118, offset 3."},
        // Leftover low bits must be zero.
        {true, "Zh==", "error: Invalid last symbol 104, offset 1."},
        {true, "Zm9=", "error: Invalid last symbol 57, offset 2."},
        {false, "Zh", "error: Invalid last symbol 104, offset 1."},
        {true, "+/8=", "\xfb\xff"},
        {false, "-_8", "\xfb\xff"},
    };
    for (const auto& c : cases) {
        const Base64Codec& codec = c.standard ? BASE64_STANDARD : BASE64URL_UNPADDED;
        // The codec and input are printed on failure, as many rows share the same text under both
        // codecs.
        EXPECT_EQ(decode_text(codec, c.text), c.expected) << (c.standard ? "standard " : "url ") << c.text;
    }
}

// The bytes grow by one only after both codecs have been checked, so n is also the length under
// test, from 0 to 69.
TEST(Base64, RoundTripsEveryLength) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 70; ++n) {
        for (const Base64Codec* codec : {&BASE64_STANDARD, &BASE64URL_UNPADDED}) {
            auto back = decode_base64(*codec, encode_base64(*codec, bytes));
            ASSERT_TRUE(back.ok()) << n;
            EXPECT_EQ(*back, bytes);
        }
        // The cast keeps the value modulo 256, which gives a varied but repeatable pattern: 11,
        // 48, 85, and 14 at n = 7.
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}
