// Reading the stored identity file: the accepted shapes of each record, the
// refused ones with their texts, and the position every error names.
#include <gtest/gtest.h>

#include "link/identity_file.hpp"
#include "link_test_support.hpp"

namespace halvern::link {
namespace {


// Feeds JSON text to identity_file_from_json and checks either the parsed file or the text of the
// error. One table lists texts that must be read, with their pin counts, another those that must
// be refused, with their messages, and the last test fixes how positions are counted. The strings
// here and device_key build the well-formed key that most rows wrap in good or faulty
// surroundings. X, Y and D are no real key values, and rows using them still load, so key contents
// are not judged at this stage.
const char* const pub = R"({"kty":"EC","crv":"P-256","x":"X","y":"Y"})";
const char* const priv = R"({"kty":"EC","crv":"P-256","x":"X","y":"Y","d":"D"})";

std::string device_key() { return std::string(R"({"publicJwk":)") + pub + R"(,"privateJwk":)" + priv + "}"; }

TEST(IdentityFileReader, FixtureReadsAndWritesBackEqual) {
    auto file = identity_file_from_json(testing::read_fixture("supervisor-link-identity.json"));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->device_key.public_jwk.crv, "P-256");
    EXPECT_EQ(file->device_key.private_jwk.d, "jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI");
    ASSERT_EQ(file->pins.size(), 2u);
    EXPECT_EQ(file->pins.begin()->first, "ws://10.0.0.12:7071");  // ascending by address

    // The round trip compares the parsed structures and not the two texts, so a change of layout
    // alone would not fail here.
    auto again = identity_file_from_json(identity_file_text(*file));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *file);
}

// An absent pins member reads as no pins, unknown members are skipped, and names are
// case-sensitive, so "Pins":5 is just another unknown member. A structure may also be an array of
// its fields in order, which is why [key] loads with 0 pins and [key,{two pins}] with 2. An
// address repeated inside pins counts once, and even a kty of RSA with empty strings is accepted.
TEST(IdentityFileReader, AcceptedShapes) {
    struct Case {
        std::string text;
        std::size_t pins;
    } cases[] = {
        {"{\"deviceKey\":" + device_key() + "}", 0},
        {"{\"pins\":{},\"deviceKey\":" + device_key() + "}", 0},
        {"{\"extra\":[1,{\"a\":null}],\"deviceKey\":" + device_key() + ",\"Pins\":5}", 0},
        {"[" + device_key() + "]", 0},
        {"[" + device_key() + ",{\"b\":\"2\",\"a\":\"1\"}]", 2},
        {"{\"deviceKey\":[[\"EC\",\"P-256\",\"X\",\"Y\"],[\"EC\",\"P-256\",\"X\",\"Y\",\"D\"]]}", 0},
        {"{\"deviceKey\":" + device_key() + ",\"pins\":{\"a\":\"1\",\"a\":\"2\"}}", 1},
        {"  \n{\"deviceKey\":" + device_key() + "}\n\t ", 0},
        {"{\"deviceKey\":{\"publicJwk\":{\"kty\":\"RSA\",\"crv\":\"\",\"x\":\"\",\"y\":\"\"},\"privateJwk\":" +
             std::string(priv) + "}}",
         0},
    };
    for (const auto& c : cases) {
        auto file = identity_file_from_json(c.text);
        ASSERT_TRUE(file) << c.text << " -> " << file.error();
        EXPECT_EQ(file->pins.size(), c.pins) << c.text;
    }
    // The last value of a repeated address wins: "a" is read as 1, then as 2, and keeps 2, while
    // "b" stays 1.
    auto twice = identity_file_from_json("{\"deviceKey\":" + device_key() + ",\"pins\":{\"b\":\"1\",\"a\":\"1\",\"a\":\"2\"}}");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->pins, (std::map<std::string, std::string>{{"a", "2"}, {"b", "1"}}));
}

// Every error carries its position; the message part is what matters here.
std::string message_of(const std::string& error) {
    auto at = error.rfind(" at line ");
    return at == std::string::npos ? error : error.substr(0, at);
}

// A repeated deviceKey or pins is refused, unlike a repeated address inside pins, and the name is
// refused before the second value is judged: "deviceKey":1 reports the duplicate and not the wrong
// type. Pins may be left out but not be null. Skipped members must still be valid JSON, so [1,2,}
// fails under an unknown name too.
TEST(IdentityFileReader, RefusedShapes) {
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "EOF while parsing a value"},
        {"   ", "EOF while parsing a value"},
        {"{}", "missing field `deviceKey`"},
        {"{\"pins\":{}}", "missing field `deviceKey`"},
        {"{\"deviceKey\":" + device_key() + ",\"deviceKey\":1}", "duplicate field `deviceKey`"},
        {"{\"deviceKey\":" + device_key() + ",\"pins\":{},\"pins\":{}}", "duplicate field `pins`"},
        {"{\"deviceKey\":{}}", "missing field `publicJwk`"},
        {"{\"deviceKey\":{\"publicJwk\":" + std::string(pub) + ",\"privateJwk\":{\"kty\":\"EC\"}}}", "missing field `crv`"},
        {"{\"deviceKey\":{\"publicJwk\":" + std::string(pub) +
             ",\"privateJwk\":{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"X\",\"y\":\"Y\"}}}",
         "missing field `d`"},
        {"{\"deviceKey\":{\"publicJwk\":{\"kty\":5}}}", "invalid type: integer `5`, expected a string"},
        {"{\"deviceKey\":{\"publicJwk\":{\"kty\":null}}}", "invalid type: null, expected a string"},
        {"{\"deviceKey\":{\"publicJwk\":[\"EC\",\"P-256\",\"X\"]}}", "invalid length 3, expected struct PublicJwk with 4 elements"},
        {"{\"deviceKey\":\"key\"}", "invalid type: string \"key\", expected struct DeviceKey"},
        {"{\"deviceKey\":{\"publicJwk\":true}}", "invalid type: boolean `true`, expected struct PublicJwk"},
        {"{\"deviceKey\":{\"publicJwk\":" + std::string(pub) + ",\"privateJwk\":2.5}}",
         "invalid type: floating point `2.5`, expected struct PrivateJwk"},
        {"{\"deviceKey\":" + device_key() + ",\"pins\":null}", "invalid type: null, expected a map"},
        {"{\"deviceKey\":" + device_key() + ",\"pins\":[]}", "invalid type: sequence, expected a map"},
        {"{\"deviceKey\":" + device_key() + ",\"pins\":{\"a\":1}}", "invalid type: integer `1`, expected a string"},
        {"[]", "invalid length 0, expected struct IdentityFile with 2 elements"},
        {"[" + device_key() + ",{},{}]", "trailing characters"},
        {"[" + device_key() + ",]", "trailing comma"},
        {"{\"deviceKey\":" + device_key() + "} {}", "trailing characters"},
        {"{\"deviceKey\":" + device_key() + "}x", "trailing characters"},
        {"\xEF\xBB\xBF{\"deviceKey\":" + device_key() + "}", "expected value"},
        {"5", "invalid type: integer `5`, expected struct IdentityFile"},
        {"\"id\"", "invalid type: string \"id\", expected struct IdentityFile"},
        {"{\"deviceKey\":" + device_key(), "EOF while parsing an object"},
        {"{\"deviceKey\" " + device_key() + "}", "expected `:`"},
        {"{\"skip\":[1,2,}", "expected value"},
        {"{\"skip\":tru}", "expected ident"},
        {"{\"DeviceKey\":" + device_key() + "}", "missing field `deviceKey`"},
    };
    for (const auto& c : cases) {
        auto file = identity_file_from_json(c.text);
        ASSERT_FALSE(file) << c.text;
        EXPECT_EQ(message_of(file.error()), c.message) << c.text << " -> " << file.error();
        // message_of returns a text without position unchanged, so the comparison above would pass
        // without one; this check is what demands it.
        EXPECT_NE(file.error().find(" at line "), std::string::npos) << file.error();
    }
}

TEST(IdentityFileReader, PositionNamesLineAndColumn) {
    // Lines count from 1, and column 0 means that no character of the line has been read yet.
    EXPECT_EQ(identity_file_from_json("").error(), "EOF while parsing a value at line 1 column 0");
    // On the third line four spaces and "publicJwk" fill columns 1 to 15, the colon, space and
    // brace 16 to 18, "kty" 19 to 23, and a colon and space 24 and 25, so the digit 5 stands in
    // column 26.
    auto e = identity_file_from_json("{\n  \"deviceKey\": {\n    \"publicJwk\": {\"kty\": 5}}}");
    EXPECT_EQ(e.error(), "invalid type: integer `5`, expected a string at line 3 column 26");
}

}  // namespace
}  // namespace halvern::link
