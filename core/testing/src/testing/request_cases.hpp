// Checks that every request record reads by the common rules: the keys, their
// order and presence in each record's table, the object and the array form,
// the array lengths accepted, and the texts of the refusals. Each test file
// gives its records' tables and the cases that are particular to them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records::testing {

// One field of a record, in declaration order.
struct FieldSample {
    const char* key;
    const char* sample;  // a value the field accepts, as JSON text
    // 'T' text, 'B' boolean, 'I' 32-bit integer, 'L' 64-bit integer, 'F' float,
    // 'S' list of text, 'M' map of 32-bit integers, 'R' list of records, 'P' rows
    char kind;
    // 'r' required; 'o' optional; 'l' optional that an array may leave off the
    // end; 'd' defaults when absent (and may be left off the end of an array)
    char presence;
};

struct RecordTable {
    const char* name;
    std::vector<FieldSample> fields;
    std::size_t shortest_array;  // arrays of shortest_array to fields.size() elements read
};

// One input (JSON text) and what reading it gives: "ok" or the error text.
struct Case {
    std::string input;
    std::string expected;
};

template <Described R>
std::string outcome(const std::string& text) {
    auto value = json::parse_text(text);
    if (!value) return "unparsable test input: " + value.error();
    auto record = read<R>(*value);
    return record ? "ok" : record.error();
}

template <Described R>
void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome<R>(c.input), c.expected) << c.input;
}

template <Described R>
R read_ok(const std::string& text) {
    auto record = read<R>(*json::parse_text(text));
    EXPECT_TRUE(record) << text << " -> " << (record ? "" : record.error());
    return record ? std::move(*record) : R{};
}

inline std::string kind_expectation(char kind) {
    switch (kind) {
        case 'T': return "a string";
        case 'B': return "a boolean";
        case 'I': return "i32";
        case 'L': return "i64";
        case 'F': return "f64";
        case 'M': return "a map";
        default: return "a sequence";
    }
}

// A value of the wrong kind for the field, and the error it gives.
inline Case wrong_kind(char kind) {
    switch (kind) {
        case 'T': return {"5", "invalid type: integer `5`, expected a string"};
        case 'B': return {"1", "invalid type: integer `1`, expected a boolean"};
        case 'I': return {"\"1\"", "invalid type: string \"1\", expected i32"};
        case 'L': return {"2.0", "invalid type: floating point `2.0`, expected i64"};
        case 'F': return {"\"1.5\"", "invalid type: string \"1.5\", expected f64"};
        case 'M': return {"[]", "invalid type: sequence, expected a map"};
        default: return {"\"x\"", "invalid type: string \"x\", expected a sequence"};
    }
}

// Builds `{"key":value,...}` from the fields, leaving out those that `keep` refuses.
template <class Keep, class ValueOf>
std::string object_text(const RecordTable& t, Keep keep, ValueOf value_of) {
    std::string text = "{";
    for (const auto& f : t.fields) {
        if (!keep(f)) continue;
        if (text.size() > 1) text += ',';
        text += '"' + std::string(f.key) + "\":" + value_of(f);
    }
    return text + "}";
}

inline std::string sample_of(const FieldSample& f) { return f.sample; }
inline bool all(const FieldSample&) { return true; }

inline std::string array_text(const RecordTable& t, std::size_t length) {
    std::string text = "[";
    for (std::size_t i = 0; i < length; ++i) {
        if (i) text += ',';
        text += i < t.fields.size() ? t.fields[i].sample : "null";
    }
    return text + "]";
}

inline std::string array_expectation(const RecordTable& t) {
    return "struct " + std::string(t.name) + " with " + std::to_string(t.fields.size()) +
           (t.fields.size() == 1 ? " element" : " elements");
}

// Every check that follows from a record's table.
template <Described R>
void check_record_table(const RecordTable& t) {
    SCOPED_TRACE(t.name);
    const std::size_t n = t.fields.size();
    ASSERT_EQ(description_of<R>().name, t.name);
    ASSERT_EQ(description_of<R>().fields.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(description_of<R>().fields[i].key, t.fields[i].key) << i;

    // The whole record, in both forms, reads to the same record.
    std::string full = object_text(t, all, sample_of);
    EXPECT_EQ(read_ok<R>(full), read_ok<R>(array_text(t, n))) << full;

    // Required fields are looked for in declaration order: each is reported
    // until it is given.
    std::vector<const FieldSample*> given;
    auto is_given = [&](const FieldSample& f) {
        for (auto* g : given)
            if (g == &f) return true;
        return false;
    };
    for (const auto& f : t.fields) {
        if (f.presence != 'r') continue;
        EXPECT_EQ(outcome<R>(object_text(t, is_given, sample_of)), "missing field `" + std::string(f.key) + "`");
        given.push_back(&f);
    }
    std::string minimal = object_text(t, is_given, sample_of);
    EXPECT_EQ(outcome<R>(minimal), "ok") << minimal;

    // Optional fields: null reads as absence; everything else refuses null.
    auto optional_as_null = [&](const FieldSample& f) -> std::string {
        return f.presence == 'o' || f.presence == 'l' ? "null" : f.sample;
    };
    auto not_defaulted = [](const FieldSample& f) { return f.presence != 'd'; };
    EXPECT_EQ(read_ok<R>(minimal), read_ok<R>(object_text(t, not_defaulted, optional_as_null)));

    for (const auto& f : t.fields) {
        auto with_value = [&](const std::string& v) {
            return object_text(t, all, [&](const FieldSample& g) { return &g == &f ? v : std::string(g.sample); });
        };
        bool nullable = f.presence == 'o' || f.presence == 'l';
        EXPECT_EQ(outcome<R>(with_value("null")), nullable ? "ok" : "invalid type: null, expected " + kind_expectation(f.kind))
            << f.key;
        auto bad = wrong_kind(f.kind);
        EXPECT_EQ(outcome<R>(with_value(bad.input)), bad.expected) << f.key;
        // A key spelled in another letter case names no field.
        std::string other_case = f.key;
        other_case[0] = static_cast<char>(other_case[0] - 'a' + 'A');
        auto renamed = object_text(t, all, sample_of);
        renamed.replace(renamed.find("\"" + std::string(f.key) + "\":"), other_case.size() + 3, "\"" + other_case + "\":");
        EXPECT_EQ(outcome<R>(renamed), f.presence == 'r' ? "missing field `" + std::string(f.key) + "`" : "ok") << renamed;
    }

    // Keys that name no field are never looked at; a repeated key keeps its last value.
    EXPECT_EQ(outcome<R>("{\"zz_unknown\":{\"any\":[1,null]}," + full.substr(1)), "ok");
    EXPECT_EQ(outcome<R>(full.substr(0, full.size() - 1) + ",\"" + t.fields[0].key + "\":" + t.fields[0].sample + "}"), "ok");

    // Array lengths: shortest_array to n read; a shorter array fails at the
    // first field that may not be left off, a longer one on its length.
    for (std::size_t length = 0; length <= n + 1; ++length) {
        std::string expected = "ok";
        if (length > n) {
            expected = "invalid length " + std::to_string(length) + ", expected fewer elements in array";
        } else if (length < t.shortest_array) {
            std::size_t at = length;
            while (at < n && (t.fields[at].presence == 'd' || t.fields[at].presence == 'l')) ++at;
            expected = "invalid length " + std::to_string(at) + ", expected " + array_expectation(t);
        }
        EXPECT_EQ(outcome<R>(array_text(t, length)), expected) << "array of " << length;
    }

    // A value that is neither object nor array.
    const std::string expectation = ", expected struct " + std::string(t.name);
    expect_cases<R>({
        {"null", "invalid type: null" + expectation},
        {"true", "invalid type: boolean `true`" + expectation},
        {"5", "invalid type: integer `5`" + expectation},
        {"2.5", "invalid type: floating point `2.5`" + expectation},
        {"\"{}\"", "invalid type: string \"{}\"" + expectation},
    });
}

}  // namespace halvern::records::testing
