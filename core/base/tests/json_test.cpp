/*
 * Exercises the JSON library from text to value and back. Tables of cases feed json::parse, the
 * compact and pretty writers, float_text, describe_value and compact_size, and compare whole
 * output strings or whole error texts, so wording and reported positions are part of what is
 * pinned down. Later tests drive json::Reader by hand, where the calls must follow the text: open
 * the array, ask for the next element, read it, then close. The tests share no state; each builds
 * its own values and readers.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace halvern;
using json::Kind;
using json::Value;

namespace {

// Folds both outcomes into one string, so an input that wrongly parses fails the comparison with
// "parsed: " and its compact text, and error() is asked for only when there is an error.
std::string error_of(std::string_view text) {
    auto r = json::parse(text);
    if (r) return "parsed: " + json::to_compact(*r);
    return r.error().text();
}

}  // namespace

// Digits are the fewest that read back to the same double, which is why 0.1 + 0.2 needs seventeen.
// Plain notation runs from 0.00001 up to below 1e16; outside it an exponent is used, with a plus
// sign when positive, so 1e15 is written out and 1e16 becomes 1e+16. Whole floats keep ".0" so
// that they read back as floats and not as integers. NaN and the infinities have no JSON number
// and become null.
TEST(JsonNumberText, FloatsUseTheShortestTextInTheirRange) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {50.0, "50.0"},
        {0.5, "0.5"},
        {-0.5, "-0.5"},
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.00001, "0.00001"},
        {0.000015, "0.000015"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {1e16, "1e+16"},
        {1.25e16, "1.25e+16"},
        {1e21, "1e+21"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::float_text(c.value), c.text) << c.text;
}

// The two extremes are the largest unsigned and the smallest signed 64-bit values. Neither
// survives a detour through double, so they show that integers are written from the integer
// itself.
TEST(JsonNumberText, IntegersAreDecimal) {
    EXPECT_EQ(json::to_compact(Value(std::uint64_t{18446744073709551615ull})), "18446744073709551615");
    EXPECT_EQ(json::to_compact(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(json::to_compact(Value(0)), "0");
    EXPECT_EQ(json::to_compact(Value(-5)), "-5");
}

// The kind follows from the spelling and the range. A number without fraction or exponent is
// Unsigned or Negative while it fits in 64 bits and Float one step beyond: 18446744073709551615
// stays exact, 18446744073709551616 becomes 1.8446744073709552e+19. "-0" is a Float because no
// integer can hold the sign of zero. A value too small for a double becomes 0.0 and is no error,
// unlike 1e400, which SyntaxErrorsNameTheirPlace expects to be refused.
TEST(JsonParse, NumbersKeepTheKindTheyWereWrittenIn) {
    struct Case {
        const char* text;
        Kind kind;
        const char* written;
    };
    const Case cases[] = {
        {"0", Kind::Unsigned, "0"},
        {"42", Kind::Unsigned, "42"},
        {"18446744073709551615", Kind::Unsigned, "18446744073709551615"},
        {"18446744073709551616", Kind::Float, "1.8446744073709552e+19"},
        {"-1", Kind::Negative, "-1"},
        {"-9223372036854775808", Kind::Negative, "-9223372036854775808"},
        {"-9223372036854775809", Kind::Float, "-9.223372036854776e+18"},
        {"-0", Kind::Float, "-0.0"},
        {"2.0", Kind::Float, "2.0"},
        {"1e3", Kind::Float, "1000.0"},
        {"1E+2", Kind::Float, "100.0"},
        {"-1.5e-7", Kind::Float, "-1.5e-7"},
        {"1e-400", Kind::Float, "0.0"},
        {"0.000000000000000000000000000000000000000000000000000000000000000001e-400", Kind::Float, "0.0"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a good result.
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().text();
        EXPECT_EQ(v->kind(), c.kind) << c.text;
        EXPECT_EQ(json::to_compact(*v), c.written) << c.text;
    }
}

// The second "b" overwrites the 1 with 3 but stays in front of "a", and the object counts three
// members, not four.
TEST(JsonParse, ObjectsKeepOrderAndARepeatedKeyTakesTheLastValueAtItsFirstPlace) {
    auto v = json::parse(R"({"b": 1, "a": 2, "b": 3, "c": {"z": 0, "y": 1}})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(json::to_compact(*v), R"({"b":3,"a":2,"c":{"z":0,"y":1}})");
    EXPECT_EQ(v->as_object().size(), 3u);
}

TEST(JsonParse, StringsDecodeEscapes) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().text();
        EXPECT_EQ(v->as_string(), c.value) << c.text;
    }
}

TEST(JsonParse, SyntaxErrorsNameTheirPlace) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trUe", "expected ident at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"@", "expected value at line 1 column 1"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {"01", "invalid number at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[\n  1,\n  @]", "expected value at line 3 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << "input: " << c.text;
}

TEST(JsonParse, NestingIsLimited) {
    // The limit is inclusive: exactly max_nesting_depth open brackets parse, and one more is
    // refused.
    std::string ok_text = std::string(json::max_nesting_depth, '[') + std::string(json::max_nesting_depth, ']');
    EXPECT_TRUE(json::parse(ok_text).ok());
    std::string deep = std::string(json::max_nesting_depth + 1, '[') + std::string(json::max_nesting_depth + 1, ']');
    auto r = json::parse(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "recursion limit exceeded");
    std::string deep_objects;
    // Because the loop runs to and including the limit, it opens one object too many.
    for (int i = 0; i <= json::max_nesting_depth; ++i) deep_objects += "{\"a\":";
    EXPECT_FALSE(json::parse(deep_objects + "1" + std::string(json::max_nesting_depth + 1, '}')).ok());
    // A reader may be given a lower limit of its own; skipped values count too.
    json::Reader two("[[]]", 2);
    EXPECT_TRUE(two.read_value().ok());
    json::Reader three("[[[]]]", 2);
    EXPECT_EQ(three.read_value().error().message, "recursion limit exceeded");
    // Array, object and array make three levels, so both kinds of container draw on the same
    // count.
    json::Reader skipped("[{\"a\":[]}]", 2);
    EXPECT_EQ(skipped.skip_value().error().message, "recursion limit exceeded");
}

TEST(JsonWrite, CompactEscapesOnlyWhatJsonRequires) {
    json::Object o;
    o.append("text", "quote \" backslash \\ slash / caf\xc3\xa9 \x01 \x1f \b\f\n\r\t \x7f");
    o.append("none", Value());
    o.append("yes", true);
    // The whole float 3.0 must not come out as 3, or reading the text back would change its kind.
    o.append("list", json::Array{1, -2, 3.0, "x"});
    EXPECT_EQ(json::to_compact(Value(o)),
              "{\"text\":\"quote \\\" backslash \\\\ slash / caf\xc3\xa9 \\u0001 \\u001f \\b\\f\\n\\r\\t \x7f\","
              "\"none\":null,\"yes\":true,\"list\":[1,-2,3.0,\"x\"]}");
}

// Escapes at either end of a string and next to each other, written into a
// buffer that already holds text (the reused buffer of the answer lines).
TEST(JsonWrite, WriteCompactAppendsAndEscapesAtRunEdges) {
    struct Case {
        const char* text;
        const char* written;
    };
    // The literal before "abc" is split because a C++ hex escape takes in every hex digit after
    // it, and a, b and c are hex digits. Replacement works per byte: \xC9 is replaced while the q
    // after it is kept, and the three bytes of an encoded surrogate, ED A0 80, give three U+FFFD
    // and not one.
    const Case cases[] = {
        {"", R"("")"},
        {"\"", R"("\"")"},
        {"\n\n", R"("\n\n")"},
        {"\x01" "abc\x1f", R"("\u0001abc\u001f")"},
        {"a\\", R"("a\\")"},
        {"plain text only", R"("plain text only")"},
        // No line written is invalid UTF-8: a stray byte becomes U+FFFD,
        // valid sequences stay whole.
        {"\xC9quipe", "\"\xEF\xBF\xBDquipe\""},
        {"caf\xC3\xA9 \xC3", "\"caf\xC3\xA9 \xEF\xBF\xBD\""},
        {"\xF0\x9F\x90\x95\xFF\xFE", "\"\xF0\x9F\x90\x95\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        // The bracket already in the buffer catches a writer that clears or overwrites it.
        std::string buffer = "[";
        json::write_compact(buffer, Value(c.text));
        EXPECT_EQ(buffer, std::string("[") + c.written) << c.text;
    }
}

// Empty arrays and objects stay on one line as [] and {}, also when nested, and no newline follows
// the last brace.
TEST(JsonWrite, PrettyIndentsByTwoSpaces) {
    auto v = json::parse(R"({"format":"x","version":1,"items":[{"a":[]},{}],"empty":{}})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(json::to_pretty(*v),
              "{\n"
              "  \"format\": \"x\",\n"
              "  \"version\": 1,\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"a\": []\n"
              "    },\n"
              "    {}\n"
              "  ],\n"
              "  \"empty\": {}\n"
              "}");
}

TEST(JsonWrite, ParsedTextWritesBackUnchanged) {
    const char* texts[] = {
        R"({"z":1,"a":[true,false,null],"m":{"k":"v"},"f":-0.0,"big":18446744073709551615})",
        R"([1e+21,1.5e-7,0.00001,-9223372036854775808])",
        R"("\u0000 and \" and é")",
    };
    for (const char* text : texts) {
        auto v = json::parse(text);
        ASSERT_TRUE(v.ok()) << text;
        EXPECT_EQ(json::to_compact(*v), text);
    }
}

TEST(JsonDescribe, ValuesAreDescribedForReaderErrors) {
    struct Case {
        Value value;
        const char* description;
    };
    // The value with a NUL is built with an explicit length of 5, because a plain C string would
    // end after "nul".
    const Case cases[] = {
        {Value(), "null"},
        {Value(true), "boolean `true`"},
        {Value(false), "boolean `false`"},
        {Value(-5), "integer `-5`"},
        {Value(2147483648u), "integer `2147483648`"},
        {Value(2.0), "floating point `2.0`"},
        {Value(1e21), "floating point `1e+21`"},
        {Value("abc"), "string \"abc\""},
        {Value("a\"b\\c\nd\re\tf"), "string \"a\\\"b\\\\c\\nd\\re\\tf\""},
        {Value(std::string("nul\0x", 5)), "string \"nul\\0x\""},
        {Value("esc\x1b bell\x07 del\x7f"), "string \"esc\\u{1b} bell\\u{7} del\\u{7f}\""},
        {Value("caf\xc3\xa9 'q' /"), "string \"caf\xc3\xa9 'q' /\""},
        {Value(json::Array{}), "sequence"},
        {Value(json::Object{}), "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::describe_value(c.value), c.description);
}

TEST(JsonReader, RecordReadersCanDriveTheTextDirectly) {
    // A reader that wants exactly two elements sees a third as trailing.
    json::Reader reader("[\"a\", \"b\", \"c\"]");
    // Peeking does not consume the bracket, since begin_array still has to find it.
    ASSERT_EQ(reader.peek_token(), '[');
    ASSERT_TRUE(reader.begin_array().ok());
    for (int i = 0; i < 2; ++i) {
        // The result has two layers: ok() says that the text was well formed here, and the bool
        // inside says whether another element follows.
        auto more = reader.next_element();
        ASSERT_TRUE(more.ok() && *more);
        ASSERT_TRUE(reader.read_string().ok());
    }
    // Closing steps over the comma and meets the opening quote of "c", the twelfth character, so
    // that is the place reported.
    auto end = reader.end_array();
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().text(), "trailing characters at line 1 column 12");

    json::Reader comma("[\"a\",]");
    ASSERT_TRUE(comma.begin_array().ok());
    ASSERT_TRUE(*comma.next_element());
    ASSERT_TRUE(comma.read_string().ok());
    // Here a bracket follows the comma, so the fault is named a trailing comma and not trailing
    // characters.
    auto trailing = comma.end_array();
    ASSERT_FALSE(trailing.ok());
    EXPECT_EQ(trailing.error().message, "trailing comma");
}

// Long plain runs with escapes and faults at their edges: what a pushed
// review's Base64 and hex look like, and where a damaged one goes wrong.
TEST(JsonParse, LongStringsWithEscapesAndFaultsAtTheEdges) {
    const std::string run(70000, 'x');
    struct Case {
        std::string text;
        std::string value_or_error;  // the decoded value, or the error text
        bool ok;
    };
    // The columns follow from the run's length: the opening quote is column 1 and the run fills 2
    // to 70001, so a bad byte right after it is at 70002. For \q the backslash sits at 70002 and
    // the fault at the q, 70003. Without a closing quote the column is the text's length, 70001.
    const Case cases[] = {
        {"\"" + run + "\"", run, true},
        {"\"\\n" + run + "\\\"\"", "\n" + run + "\"", true},
        {"\"" + run + "\\u00e9" + run + "\"", run + "\xc3\xa9" + run, true},
        {"\"caf\xc3\xa9" + run + "\"", "caf\xc3\xa9" + run, true},
        {"\"" + run, "EOF while parsing a string at line 1 column 70001", false},
        {"\"" + run + "\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 70002",
         false},
        {"\"" + run + "\xff\"", "invalid unicode code point at line 1 column 70002", false},
        {"\"" + run + "\xff\\n\"", "invalid unicode code point at line 1 column 70002", false},
        {"\"" + run + "\\q\"", "invalid escape at line 1 column 70003", false},
    };
    for (const auto& c : cases) {
        auto parsed = json::parse(c.text);
        // Cutting the message to 40 characters keeps a failure from printing 70000 of them.
        ASSERT_EQ(parsed.ok(), c.ok) << c.value_or_error.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(parsed->as_string(), c.value_or_error);
        } else {
            EXPECT_EQ(parsed.error().text(), c.value_or_error);
        }
        // Read as a view: the same value or the same error, and a plain
        // string is viewed in the text rather than copied.
        json::Reader reader(c.text);
        // The view may point into this string, so it has to live as long as the view is used.
        std::string storage;
        auto view = reader.read_string_view(storage);
        ASSERT_EQ(view.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*view, c.value_or_error);
            const bool has_escape = c.text.find('\\') != std::string::npos;
            // Decoding needs storage only when there is a backslash. The accented case has none,
            // so even its non-ASCII bytes must be viewed in place.
            EXPECT_EQ(view->data() == storage.data(), has_escape);
        } else {
            EXPECT_EQ(view.error().text(), c.value_or_error);
        }
    }
}

TEST(JsonReader, StringViewsAreRefusedLikeStrings) {
    // Covers no value at all, values of another kind, a missing closing quote and a hex escape cut
    // short by the quote. Each way of reading gets its own reader, because a read moves the
    // position, and the positions are part of the compared texts.
    for (std::string_view text : {"", "  ", "5", "[\"a\"]", "\"a", "\"\\u12\""}) {
        json::Reader by_value(text);
        json::Reader by_view(text);
        std::string storage;
        auto value = by_value.read_string();
        auto view = by_view.read_string_view(storage);
        ASSERT_FALSE(value.ok()) << text;
        ASSERT_FALSE(view.ok()) << text;
        EXPECT_EQ(view.error().text(), value.error().text()) << text;
    }
}

// The size must count what is written and not what is held: a newline takes two bytes, \x01 takes
// six, and a stray byte such as \xC9 takes three as U+FFFD. The 5000 letters with a newline
// therefore make 5004 bytes with the quotes.
TEST(JsonWrite, CompactSizeIsTheLengthOfTheCompactText) {
    json::Object nested;
    nested.append("quote\"key", json::Array{});
    nested.append("", json::Object{});
    // The smallest signed value is written as a subtraction because 9223372036854775808 does not
    // fit a signed 64-bit literal.
    const Value values[] = {
        Value(),
        Value(true),
        Value(false),
        Value(0),
        Value(-9223372036854775807LL - 1),
        Value(18446744073709551615ULL),
        Value(0.1),
        Value(-1.5e300),
        Value(""),
        Value("\"\\\b\f\n\r\t\x01\x1f plain caf\xc3\xa9"),
        Value(std::string(5000, 'a') + "\n"),
        Value("\xC9quipe caf\xC3\xA9 \xF0\x9F\x90\x95\xFF"),
        Value(json::Array{1, "two", json::Array{}, json::Object{}, Value()}),
        Value(nested),
        Value(json::Object{{"pdf", std::string(100000, 'Q')}, {"title", "December"}}),
    };
    for (const auto& v : values) EXPECT_EQ(json::compact_size(v), json::to_compact(v).size()) << json::to_compact(v);
}
