/*
 * Checks how parsed JSON becomes C++ structs through field descriptions. Each test record lists
 * its fields with a presence rule, and records::read fills the struct either from an object, by
 * key, or from an array, by position. The error cases compare whole messages, which also fixes
 * which fault is reported first when an input has several. Most cases start from one complete
 * Sample, in object or array form, and change a single part, so the order of the fields in the
 * description and in the shared texts must agree.
 */
#include "base/record_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halvern {
namespace {

using records::StringPair;

// Serves as the element type of lists, with one required and one optional field, so both forms can
// be tried one level down.
struct Item {
    std::string path;
    std::optional<std::string> note;

    static const records::Description<Item>& description() {
        using namespace records;
        // The order given here is also the order of the elements in the array form. Being a local
        // static, the description is built once, on the first call.
        static const Description<Item> d{"Item", {
            required("path", &Item::path),
            optional("note", &Item::note),
        }};
        return d;
    }
};

struct Single {
    std::string key;

    static const records::Description<Single>& description() {
        using namespace records;
        static const Description<Single> d{"Single", {required("key", &Single::key)}};
        return d;
    }
};

// One field of every kind and presence rule.
struct Sample {
    std::string text;
    std::optional<std::string> maybe;
    bool flag = false;
    std::int32_t small = 0;
    std::int64_t big = 0;
    double amount = 0;
    std::vector<std::string> tags;
    std::optional<std::vector<std::string>> more_tags;
    std::vector<Item> items;
    std::vector<StringPair> rows;
    // A defaulted field may be missing from an object, yet an explicit null is refused, unlike for
    // an optional field.
    std::map<std::string, std::int32_t> counts;  // defaulted: empty
    json::Value extra;
    std::optional<Single> nested;
    std::vector<Item> files;          // defaulted: empty, may be left out
    std::optional<std::string> tail;  // optional, may be left out

    static const records::Description<Sample>& description() {
        using namespace records;
        // Fifteen fields, of which only the last two may be missing from the end of an array; that
        // makes the shortest accepted array 13 elements long. Adding, moving or removing a field
        // here changes the shared texts, the cut lengths and the counts in the expected messages.
        static const Description<Sample> d{"Sample", {
            required("text", &Sample::text),
            optional("maybe", &Sample::maybe),
            required("flag", &Sample::flag),
            required("small", &Sample::small),
            required("big", &Sample::big),
            required("amount", &Sample::amount),
            required("tags", &Sample::tags),
            optional("more_tags", &Sample::more_tags),
            required("items", &Sample::items),
            required("rows", &Sample::rows),
            defaulted("counts", &Sample::counts),
            required("extra", &Sample::extra),
            optional("nested", &Sample::nested),
            defaulted("files", &Sample::files),
            optional("tail", &Sample::tail).may_be_left_out(),
        }};
        return d;
    }
};

// The record with a second key for one field.
struct Aliased {
    std::string name;

    static const records::Description<Aliased>& description() {
        using namespace records;
        // Either key fills the same field, and errors name the field by its main key, also when
        // the input used "title".
        static const Description<Aliased> d{"Aliased", {required("name", &Aliased::name).also_key("title")}};
        return d;
    }
};

// A field read by a reader of its own.
struct Custom {
    std::int32_t level = 0;

    static const records::Description<Custom>& description() {
        using namespace records;
        static const Description<Custom> d{"Custom", {
            required("level", &Custom::level).read_with([](const json::Value& v) -> Result<std::int32_t> {
                // Only the exact string "high" is handled here. Any other value goes to the
                // ordinary reader, so its range checks and messages stay the same.
                if (v.is_string() && v.as_string() == "high") return 3;
                return records::read_i32(v);
            }),
        }};
        return d;
    }
};

// A test's fatal assertions cannot be used in a function that returns a value, so a bad text is
// recorded as a failure and the caller goes on with null.
json::Value parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? v.value() : json::Value();
}

template <class R>
std::string outcome(const std::string& text) {
    // Gives "ok" or the error text, so that accepted and refused inputs can stand in one table.
    auto r = records::read<R>(parse(text));
    return r ? "ok" : r.error();
}

// The complete object form, into which cases splice their changes.
const std::string full_object_members =
    R"("text":"t","maybe":"m","flag":true,"small":-7,"big":9007199254740993,"amount":2,)"
    R"("tags":["a","b"],"more_tags":null,"items":[{"path":"p"},["q","n"]],"rows":[["h","v"]],)"
    R"("counts":{"x":2,"y":0},"extra":{"any":[1,2.5,null]},"nested":["k"],"files":[],"tail":"z")";

// Holds the same values as the object form, in description order and without keys. The number
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so a reader that went through floating
// point would give a different value.
const std::string full_array_elements =
    R"("t","m",true,-7,9007199254740993,2,["a","b"],null,[{"path":"p"},["q","n"]],[["h","v"]],)"
    R"({"x":2,"y":0},{"any":[1,2.5,null]},["k"],[],"z")";

TEST(RecordReader, ReadsEveryKindInBothForms) {
    // One set of checks runs on both forms, so a difference between reading by key and by position
    // shows up.
    for (const std::string& text : {"{" + full_object_members + "}", "[" + full_array_elements + "]"}) {
        auto r = records::read<Sample>(parse(text));
        ASSERT_TRUE(r.ok()) << r.error();
        const Sample& s = r.value();
        EXPECT_EQ(s.text, "t");
        EXPECT_EQ(s.maybe, "m");
        EXPECT_TRUE(s.flag);
        EXPECT_EQ(s.small, -7);
        EXPECT_EQ(s.big, 9007199254740993LL);
        // The text has the integer 2, which a floating point field accepts; the reverse, 2.0 for
        // an integer field, is refused in ObjectFormErrors.
        EXPECT_EQ(s.amount, 2.0);
        EXPECT_EQ(s.tags, (std::vector<std::string>{"a", "b"}));
        // An explicit null leaves an optional field empty.
        EXPECT_FALSE(s.more_tags.has_value());
        ASSERT_EQ(s.items.size(), 2u);
        // The first item was given as an object and the second as an array, so a nested record may
        // choose its form separately from its parent and its neighbours.
        EXPECT_EQ(s.items[0].path, "p");
        EXPECT_FALSE(s.items[0].note.has_value());
        EXPECT_EQ(s.items[1].note, "n");
        ASSERT_EQ(s.rows.size(), 1u);
        EXPECT_EQ(s.rows[0], (StringPair{"h", "v"}));
        EXPECT_EQ(s.counts, (std::map<std::string, std::int32_t>{{"x", 2}, {"y", 0}}));
        EXPECT_EQ(json::to_compact(s.extra), R"({"any":[1,2.5,null]})");
        ASSERT_TRUE(s.nested.has_value());
        EXPECT_EQ(s.nested->key, "k");
        EXPECT_EQ(s.tail, "z");
    }
}

TEST(RecordReader, AbsentOptionalAndDefaultedFieldsInTheObjectForm) {
    // Leaves out each optional and defaulted field and keeps the required ones, several with empty
    // or zero values, which count as present.
    auto r = records::read<Sample>(parse(
        R"({"text":"","flag":false,"small":0,"big":0,"amount":0.5,"tags":[],"items":[],"rows":[],"extra":null})"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->text, "");
    EXPECT_FALSE(r->maybe.has_value());
    EXPECT_TRUE(r->counts.empty());
    EXPECT_TRUE(r->extra.is_null());  // a JSON value field takes null as its value
    EXPECT_FALSE(r->nested.has_value());
    EXPECT_TRUE(r->files.empty());
    EXPECT_FALSE(r->tail.has_value());
}

// The expected text is either "ok" or the whole error message, as outcome returns it.
struct Case {
    std::string input;
    std::string expected;
};

// Object form: one member replaced (or added) in the full object.
std::string with_member(const std::string& member) { return "{" + full_object_members + "," + member + "}"; }

TEST(RecordReader, ObjectFormErrors) {
    // Three kinds of message are kept apart. "Invalid type" means the wrong kind of JSON value,
    // and that includes 2.0 or 1e3 for an integer field. "Invalid value" means an integer outside
    // the field's range, such as 2147483648 for i32. "Invalid length" counts elements: too few
    // gives the expected shape, too many gives "expected fewer elements in array". Nested faults
    // carry the innermost message, without a path to where they occurred.
    const std::vector<Case> cases = {
        {"{}", "missing field `text`"},
        {R"({"text":"t"})", "missing field `flag`"},
        // a key differing only in case names no field
        {R"({"Text":"t"})", "missing field `text`"},
        // a wrong kind anywhere is reported before any absent field
        {R"({"small":"1"})", R"(invalid type: string "1", expected i32)"},
        // of two wrong values the first in the object is reported
        {R"({"flag":1,"text":5})", "invalid type: integer `1`, expected a boolean"},
        {with_member(R"("text":null)"), "invalid type: null, expected a string"},
        {with_member(R"("text":[])"), "invalid type: sequence, expected a string"},
        {with_member(R"("text":{})"), "invalid type: map, expected a string"},
        {with_member(R"("maybe":5)"), "invalid type: integer `5`, expected a string"},
        {with_member(R"("flag":"true")"), R"(invalid type: string "true", expected a boolean)"},
        {with_member(R"("small":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
        {with_member(R"("small":-2147483649)"), "invalid value: integer `-2147483649`, expected i32"},
        {with_member(R"("small":2.0)"), "invalid type: floating point `2.0`, expected i32"},
        {with_member(R"("small":1e3)"), "invalid type: floating point `1000.0`, expected i32"},
        {with_member(R"("big":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
        {with_member(R"("big":90.5)"), "invalid type: floating point `90.5`, expected i64"},
        {with_member(R"("amount":"2")"), R"(invalid type: string "2", expected f64)"},
        {with_member(R"("tags":"[\"a\"]")"), R"(invalid type: string "[\"a\"]", expected a sequence)"},
        {with_member(R"("tags":["a",3])"), "invalid type: integer `3`, expected a string"},
        {with_member(R"("tags":null)"), "invalid type: null, expected a sequence"},
        {with_member(R"("more_tags":{})"), "invalid type: map, expected a sequence"},
        {with_member(R"("items":[{"path":"p"},"x"])"), R"(invalid type: string "x", expected struct Item)"},
        {with_member(R"("items":[{"note":"n"}])"), "missing field `path`"},
        {with_member(R"("items":[["p"]])"), "invalid length 1, expected struct Item with 2 elements"},
        {with_member(R"("rows":[{"a":1}])"), "invalid type: map, expected a tuple of size 2"},
        {with_member(R"("rows":[["h"]])"), "invalid length 1, expected a tuple of size 2"},
        {with_member(R"("rows":[[]])"), "invalid length 0, expected a tuple of size 2"},
        {with_member(R"("rows":[[5]])"), "invalid type: integer `5`, expected a string"},
        {with_member(R"("rows":[["a","b","c"]])"), "invalid length 3, expected fewer elements in array"},
        {with_member(R"("counts":null)"), "invalid type: null, expected a map"},
        {with_member(R"("counts":[])"), "invalid type: sequence, expected a map"},
        {with_member(R"("counts":{"a":1.5})"), "invalid type: floating point `1.5`, expected i32"},
        {with_member(R"("nested":[])"), "invalid length 0, expected struct Single with 1 element"},
        {with_member(R"("nested":["a","b"])"), "invalid length 2, expected fewer elements in array"},
        {with_member(R"("nested":"k")"), R"(invalid type: string "k", expected struct Single)"},
        {with_member(R"("files":null)"), "invalid type: null, expected a sequence"},
    };
    // Members added by with_member come after the complete set. A repeated key takes its last
    // value, so each such case has just one wrong member.
    for (const auto& c : cases) EXPECT_EQ(outcome<Sample>(c.input), c.expected) << c.input;
}

TEST(RecordReader, ObjectFormKeys) {
    // unknown keys are skipped whatever they hold; a repeated key keeps its last value
    auto r = records::read<Sample>(parse(with_member(R"("unknown":{"deep":[1,{}]},"text":"second")")));
    ASSERT_TRUE(r.ok()) << r.error();
    // The parser has already merged the repeated key, so the record reader sees "text" once and
    // reports no duplicate.
    EXPECT_EQ(r->text, "second");

    EXPECT_EQ(outcome<Aliased>(R"({"title":"a"})"), "ok");
    // Two different keys for one field do not merge in the parser; the record reader notices them,
    // and refuses the record where a plain repeat would let the last value win.
    EXPECT_EQ(outcome<Aliased>(R"({"name":"a","title":"b"})"), "duplicate field `name`");
    auto custom = records::read<Custom>(parse(R"({"level":"high"})"));
    ASSERT_TRUE(custom.ok()) << custom.error();
    EXPECT_EQ(custom->level, 3);
    // The custom reader passes "low" on, so the message is the ordinary one for i32 and does not
    // mention "high".
    EXPECT_EQ(outcome<Custom>(R"({"level":"low"})"), R"(invalid type: string "low", expected i32)");
}

// Array form: the full array cut to its first n elements, or extended.
std::string first_elements(std::size_t n) {
    // The array is cut as a value and written out again, so the cut cannot fall inside an element.
    // Cases use lengths up to 15; a larger one would add elements that are not in the full array.
    auto all = parse("[" + full_array_elements + "]").as_array();
    all.resize(n);
    return json::to_compact(json::Value(all));
}

TEST(RecordReader, ArrayFormLengths) {
    // The full fifteen fields less "files" and "tail", the two at the end that may be missing.
    EXPECT_EQ(Sample::description().min_array_length(), 13u);
    // The reported length is the position where reading stopped, not always the input's length.
    // With 7 elements the eighth field, "more_tags", is optional but still needs its element, so 7
    // is reported. With 10 elements the defaulted "counts" passes as the eleventh and "extra" then
    // fails, which gives 11.
    const std::vector<Case> cases = {
        {"[]", "invalid length 0, expected struct Sample with 15 elements"},
        {first_elements(1), "invalid length 1, expected struct Sample with 15 elements"},
        // optional fields still need their element unless they may be left out
        {first_elements(7), "invalid length 7, expected struct Sample with 15 elements"},
        // a defaulted field takes its default and the next field fails
        {first_elements(10), "invalid length 11, expected struct Sample with 15 elements"},
        {first_elements(13), "ok"},  // the last two fields may be left out
        {first_elements(14), "ok"},
        {first_elements(15), "ok"},
        {"[" + full_array_elements + ",7]", "invalid length 16, expected fewer elements in array"},
        // surplus elements are never read
        {"[" + full_array_elements + ",{}]", "invalid length 16, expected fewer elements in array"},
        // a bad element is reported before a length problem after it
        {"[7]", "invalid type: integer `7`, expected a string"},
        {"[null,null]", "invalid type: null, expected a string"},
        {R"(["t",null,1])", "invalid type: integer `1`, expected a boolean"},
        {R"(["t",3,true])", "invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome<Sample>(c.input), c.expected) << c.input;
}

// A record is accepted only as an object or an array. A string that itself contains JSON is
// described as a string and is not parsed a second time.
TEST(RecordReader, OtherKindsOfValueForARecord) {
    const std::vector<Case> cases = {
        {"null", "invalid type: null, expected struct Sample"},
        {"true", "invalid type: boolean `true`, expected struct Sample"},
        {"5", "invalid type: integer `5`, expected struct Sample"},
        {"-5", "invalid type: integer `-5`, expected struct Sample"},
        {"2.5", "invalid type: floating point `2.5`, expected struct Sample"},
        {R"("{\"text\":\"t\"}")", R"(invalid type: string "{\"text\":\"t\"}", expected struct Sample)"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome<Sample>(c.input), c.expected) << c.input;
}

// Elements of one list may mix the two forms. The first bad element fails the whole list with its
// own message, and a single record is not taken as a list of one.
TEST(RecordReader, ListsOfRecords) {
    auto list = records::read_list<Item>(parse(R"([{"path":"a"},["b",null],["c","d"]])"));
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 3u);
    // The third element is an array, so its note comes from the second position.
    EXPECT_EQ((*list)[2].note, "d");
    EXPECT_TRUE(records::read_list<Item>(parse("[]"))->empty());
    EXPECT_EQ(records::read_list<Item>(parse("null")).error(), "invalid type: null, expected a sequence");
    EXPECT_EQ(records::read_list<Item>(parse(R"({"path":"a"})")).error(), "invalid type: map, expected a sequence");
    EXPECT_EQ(records::read_list<Item>(parse(R"([{"path":"a"},{}])")).error(), "missing field `path`");
}

// Each limit is tested on the value itself. The largest unsigned number is still an integer, so
// i64 refuses it as an invalid value; one more makes it a float and therefore an invalid type.
TEST(RecordReader, IntegerBoundaries) {
    EXPECT_EQ(*records::read_i32(parse("2147483647")), 2147483647);
    EXPECT_EQ(*records::read_i32(parse("-2147483648")), INT32_MIN);
    EXPECT_EQ(*records::read_i64(parse("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(*records::read_i64(parse("9223372036854775807")), INT64_MAX);
    EXPECT_EQ(records::read_i64(parse("18446744073709551615")).error(),
              "invalid value: integer `18446744073709551615`, expected i64");
    // beyond 64 bits the number is a float
    EXPECT_EQ(records::read_i64(parse("18446744073709551616")).error(),
              "invalid type: floating point `1.8446744073709552e+19`, expected i64");
    // The parser keeps "-0" as a float to preserve the sign, so an integer field refuses it even
    // though its value is zero.
    EXPECT_EQ(records::read_i64(parse("-0")).error(), "invalid type: floating point `-0.0`, expected i64");
    EXPECT_EQ(*records::read_f64(parse("3")), 3.0);
    // A negative integer is the right kind but out of range for an unsigned field, hence "invalid
    // value" and not "invalid type".
    EXPECT_EQ(records::read_u64(parse("-1")).error(), "invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace halvern
