// Reading the link's JSON texts (wire messages, sealed payloads, identity
// files) straight from the text, on the stored-record engine: a record comes
// as an object keyed by member name or as an array in declared order,
// unknown members are skipped, a repeated one is refused, and every error
// names the line and column where reading stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/stored_text.hpp"

namespace halvern::link::wire {

using records::stored::Member;
using records::stored::Read;
using records::stored::read_record;
using records::stored::read_text;
using records::stored::read_optional_text;
using records::stored::read_text_list;
using records::Presence;

// Link texts may nest arrays and objects 127 levels deep, the message itself
// counting as the first.
inline constexpr int max_depth = 127;

// Member values beyond the engine's own.
Read<bool> read_bool(json::Reader& reader);                  // "a boolean"
Read<std::uint32_t> read_u32(json::Reader& reader);          // "u32"
Read<std::uint16_t> read_u16(json::Reader& reader);          // "u16"
Read<json::Value> read_any(json::Reader& reader);            // any JSON, null included
Read<std::optional<json::Value>> read_optional_any(json::Reader& reader);  // null gives none

// One whole received text read with `read`: white space may stand around
// the value, nothing else. The error comes as "<message> at line L column C".
template <class T>
Result<T> read_whole(std::string_view text, const std::function<Read<T>(json::Reader&)>& read) {
    json::Reader reader(text, max_depth);
    auto value = read(reader);
    if (!value) return fail(value.error().text());
    if (auto end = reader.finish(); !end) return fail(end.error().text());
    return std::move(*value);
}

// Writing the compact form: "{", members in order as "key":value separated
// by ",", "}"; no white space anywhere.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out);
    ObjectWriter& text(std::string_view key, std::string_view value);
    ObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value);  // null when none
    ObjectWriter& boolean(std::string_view key, bool value);
    ObjectWriter& number(std::string_view key, std::uint64_t value);
    ObjectWriter& value(std::string_view key, const json::Value& value);
    ObjectWriter& optional_value(std::string_view key, const std::optional<json::Value>& value);  // null when none
    ObjectWriter& text_list(std::string_view key, const std::vector<std::string>& values);
    // A nested record written by `write` (which appends its own braces).
    ObjectWriter& nested(std::string_view key, const std::function<void(std::string&)>& write);
    void close();

private:
    void key(std::string_view key);
    std::string& out_;
    bool first_ = true;
};

}  // namespace halvern::link::wire
