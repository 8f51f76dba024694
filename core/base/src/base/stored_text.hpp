// Reading records that the program keeps as JSON text (identity files,
// list columns, stored logins, review metrics). Unlike the command
// arguments, these are read straight from the text in one pass, without a
// parsed copy, and every error names the line and column where reading
// stopped.
//
// A record comes as an object keyed by member name (names matched exactly,
// unknown members skipped, a repeated member refused) or as an array of its
// members in declaration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records::stored {

template <class T>
using Read = Result<T, json::TextError>;

// The presence rules of the record reader: Required (absent from an object,
// or missing from an array, fails), Optional (may be absent from an object;
// an array still needs its element), Defaulted (may be absent from an object
// and left off the end of an array).
using records::Presence;

struct Member {
    std::string_view key;
    Presence presence = Presence::Required;
};

// Reads the value of member `index` at the reader's point into the record
// being built. Members that are never read keep the record's initial value.
using MemberReader = std::function<Read<void>(std::size_t index, json::Reader& reader)>;

// One record at the reader's point, in either form. `name` is the record's
// name as the error texts give it ("struct CertFile").
Read<void> read_record(json::Reader& reader, std::string_view name, std::span<const Member> members,
                       const MemberReader& read_member);

// Member values.
Read<std::string> read_text(json::Reader& reader);
Read<std::optional<std::string>> read_optional_text(json::Reader& reader);  // null gives none
Read<std::int32_t> read_i32(json::Reader& reader);
Read<double> read_f64(json::Reader& reader);
Read<std::vector<std::string>> read_text_list(json::Reader& reader);
// An object of texts; a repeated key keeps its last value.
Read<std::map<std::string, std::string>> read_text_map(json::Reader& reader);

// A list of records, each read by `read_element` (which must accept either form).
template <class T>
Read<std::vector<T>> read_record_list(json::Reader& reader, const std::function<Read<T>(json::Reader&)>& read_element);

// "invalid type: <found>, expected <expected>" for the value at the
// reader's point. A scalar is consumed to describe it (a malformed one gives
// its syntax error instead); an array or object is named without reading it.
json::TextError invalid_type(json::Reader& reader, std::string_view expected);

// Reads a whole text as one value with `read`: only white space may stand
// around it. The error comes as "<message> at line L column C".
template <class T>
Result<T> read_whole_text(std::string_view text, const std::function<Read<T>(json::Reader&)>& read) {
    json::Reader reader(text);
    auto value = read(reader);
    if (!value) return fail(value.error().text());
    if (auto end = reader.finish(); !end) return fail(end.error().text());
    return std::move(*value);
}

// ---- implementation of the template ----

Read<bool> begin_list(json::Reader& reader);

template <class T>
Read<std::vector<T>> read_record_list(json::Reader& reader, const std::function<Read<T>(json::Reader&)>& read_element) {
    if (auto begun = begin_list(reader); !begun) return begun.failure();
    std::vector<T> items;
    while (true) {
        auto more = reader.next_element();
        if (!more) return more.failure();
        if (!*more) break;
        auto item = read_element(reader);
        if (!item) return item.failure();
        items.push_back(std::move(*item));
    }
    if (auto end = reader.end_array(); !end) return end.failure();
    return items;
}

}  // namespace halvern::records::stored
