/*
 * Reads typed values and records out of JSON text at the reader's current point. read_record looks
 * at the next token and hands an object to read_keyed and an array to read_positional; both call
 * the caller's read_member with an index into the member list, and the value readers further down
 * supply what such a callback needs. The value readers peek before they consume and leave a token
 * of the wrong kind to invalid_type, which words the error. The first failure ends the read and is
 * passed up as it is.
 */
#include "base/stored_text.hpp"

#include <limits>

namespace halvern::records::stored {

using json::Reader;
using json::TextError;

// The value readers also come here when peek_token finds nothing, so the end of the text has to be
// handled before the token is looked at.
TextError invalid_type(Reader& reader, std::string_view expected) {
    auto tail = ", expected " + std::string(expected);
    auto p = reader.peek_token();
    if (!p) return reader.error_at_peek("EOF while parsing a value");
    if (*p == '[') return reader.error_here("invalid type: sequence" + tail);
    if (*p == '{') return reader.error_here("invalid type: map" + tail);
    // Only scalars get this far. A malformed one, such as a misspelt literal, reports its own
    // syntax error, since there is no value to describe.
    auto value = reader.read_value();
    if (!value) return value.error();
    return reader.error_here("invalid type: " + json::describe_value(*value) + tail);
}

namespace {

// A JSON number begins with a minus or a digit, so "+1" and ".5" are turned away before read_value
// is tried.
bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

std::string expecting_elements(std::string_view name, std::size_t count) {
    return std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

// Object form: members may come in any order, and `seen` records by index which have been met. It
// serves both the duplicate check during the loop and the presence check after it.
Read<void> read_keyed(Reader& reader, std::span<const Member> members, const MemberReader& read_member) {
    if (auto begun = reader.begin_object(); !begun) return begun;
    std::vector<bool> seen(members.size(), false);
    while (true) {
        auto key = reader.next_key();
        if (!key) return key.failure();
        if (!*key) break;
        if (auto colon = reader.expect_colon(); !colon) return colon;
        std::size_t index = 0;
        while (index < members.size() && members[index].key != **key) ++index;
        // The value of an unknown key must still be consumed, or the next next_key would start in
        // the middle of the member. Unknown keys are not tracked, so repeating one is no error.
        if (index == members.size()) {
            if (auto skipped = reader.skip_value(); !skipped) return skipped;
            continue;
        }
        // Checked before the value is read, so a second occurrence can't overwrite what the first
        // one stored.
        if (seen[index]) return fail(reader.error_here("duplicate field `" + **key + "`"));
        seen[index] = true;
        if (auto read = read_member(index, reader); !read) return read;
    }
    // Presence can be judged only once all keys are read. Members are tried in declaration order,
    // so with several missing the first declared is named.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!seen[i] && members[i].presence == Presence::Required)
            return fail(reader.error_here("missing field `" + std::string(members[i].key) + "`"));
    }
    return reader.end_object();
}

// Array form: an element's place alone decides its member, so reordering the member list changes
// how stored arrays are read.
Read<void> read_positional(Reader& reader, std::string_view name, std::span<const Member> members,
                           const MemberReader& read_member) {
    if (auto begun = reader.begin_array(); !begun) return begun;
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto more = reader.next_element();
        if (!more) return more.failure();
        if (!*more) {
            // The loop goes on after a left-off Defaulted member, so a Required or Optional one
            // declared later still fails.
            if (members[i].presence == Presence::Defaulted) continue;
            // Here i is the index of the member left without an element. With two Required members
            // and one element, i is 1 and the text is "invalid length 1, expected struct CertFile
            // with 2 elements" for that name.
            return fail(reader.error_here("invalid length " + std::to_string(i) + ", expected " +
                                          expecting_elements(name, members.size())));
        }
        if (auto read = read_member(i, reader); !read) return read;
    }
    return reader.end_array();
}

}  // namespace

Read<void> read_record(Reader& reader, std::string_view name, std::span<const Member> members,
                       const MemberReader& read_member) {
    auto p = reader.peek_token();
    if (!p) return fail(reader.error_at_peek("EOF while parsing a value"));
    if (*p == '{') return read_keyed(reader, members, read_member);
    if (*p == '[') return read_positional(reader, name, members, read_member);
    return fail(invalid_type(reader, name));
}

Read<std::string> read_text(Reader& reader) {
    auto p = reader.peek_token();
    if (p && *p == '"') return reader.read_string();
    return fail(invalid_type(reader, "a string"));
}

Read<std::optional<std::string>> read_optional_text(Reader& reader) {
    auto p = reader.peek_token();
    // No other JSON value begins with n, so one character is enough to choose; read_value then
    // checks the rest of the word.
    if (p && *p == 'n') {
        auto value = reader.read_value();
        if (!value) return value.failure();
        return std::optional<std::string>{};
    }
    auto text = read_text(reader);
    if (!text) return text.failure();
    return std::optional<std::string>(std::move(*text));
}

Read<std::int32_t> read_i32(Reader& reader) {
    auto p = reader.peek_token();
    if (!p || !starts_number(*p)) return fail(invalid_type(reader, "i32"));
    auto value = reader.read_value();
    if (!value) return value.failure();
    if (value->is_float())
        return fail(reader.error_here("invalid type: " + json::describe_value(*value) + ", expected i32"));
    auto wide = value->as_i64();
    // The range is tested on the 64-bit value because the cast below would otherwise change it
    // silently: 2147483647 passes, 2147483648 is an invalid value.
    if (!wide || *wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max())
        return fail(reader.error_here("invalid value: " + json::describe_value(*value) + ", expected i32"));
    return static_cast<std::int32_t>(*wide);
}

Read<double> read_f64(Reader& reader) {
    auto p = reader.peek_token();
    if (!p || !starts_number(*p)) return fail(invalid_type(reader, "f64"));
    auto value = reader.read_value();
    if (!value) return value.failure();
    return *value->as_f64();
}

// On success the value is always true; read_record_list looks only at whether the call failed.
Read<bool> begin_list(Reader& reader) {
    auto p = reader.peek_token();
    if (!p || *p != '[') return fail(invalid_type(reader, "a sequence"));
    if (auto begun = reader.begin_array(); !begun) return begun.failure();
    return true;
}

Read<std::vector<std::string>> read_text_list(Reader& reader) {
    return read_record_list<std::string>(reader, read_text);
}

Read<std::map<std::string, std::string>> read_text_map(Reader& reader) {
    auto p = reader.peek_token();
    if (!p || *p != '{') return fail(invalid_type(reader, "a map"));
    if (auto begun = reader.begin_object(); !begun) return begun.failure();
    std::map<std::string, std::string> entries;
    while (true) {
        auto key = reader.next_key();
        if (!key) return key.failure();
        if (!*key) break;
        if (auto colon = reader.expect_colon(); !colon) return colon.failure();
        auto value = read_text(reader);
        if (!value) return value.failure();
        // Assigning through operator[] lets a later equal key replace the earlier value; emplace
        // would keep the first.
        entries[std::move(**key)] = std::move(*value);
    }
    if (auto end = reader.end_object(); !end) return end.failure();
    return entries;
}

}  // namespace halvern::records::stored
