/*
 * Checks single JSON values as they are read and appends compact JSON objects to a string. The
 * typed readers look at the next token before consuming it, so a value of the wrong kind is
 * refused where it starts, and range checks follow once it is read. ObjectWriter holds a reference
 * to the caller's string, which must outlive it; each member goes through key(), which sets the
 * comma, the name and the colon. The constructor opens the object and close() ends it, so no
 * member may follow close().
 */
#include "link/wire_json.hpp"

#include <limits>

namespace halvern::link::wire {

namespace {

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// An unsigned integer of at most `max`: a float is the wrong kind, a
// negative or larger integer the wrong value.
Read<std::uint64_t> read_unsigned(json::Reader& reader, std::uint64_t max, std::string_view name) {
    auto p = reader.peek_token();
    if (!p || !starts_number(*p)) return fail(records::stored::invalid_type(reader, name));
    auto value = reader.read_value();
    if (!value) return value.failure();
    if (value->is_float())
        return fail(reader.error_here("invalid type: " + json::describe_value(*value) + ", expected " + std::string(name)));
    auto u = value->as_u64();
    // With a `max` of 65535, 65535 passes and 65536 fails here; a negative integer has no unsigned
    // form and fails too.
    if (!u || *u > max)
        return fail(reader.error_here("invalid value: " + json::describe_value(*value) + ", expected " + std::string(name)));
    return *u;
}

}  // namespace

Read<bool> read_bool(json::Reader& reader) {
    auto p = reader.peek_token();
    if (p && (*p == 't' || *p == 'f')) {
        auto value = reader.read_value();
        if (!value) return value.failure();
        return value->as_bool();
    }
    return fail(records::stored::invalid_type(reader, "a boolean"));
}

Read<std::uint32_t> read_u32(json::Reader& reader) {
    auto value = read_unsigned(reader, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!value) return value.failure();
    // The range check has already bounded the value, so the cast loses nothing.
    return static_cast<std::uint32_t>(*value);
}

Read<std::uint16_t> read_u16(json::Reader& reader) {
    auto value = read_unsigned(reader, std::numeric_limits<std::uint16_t>::max(), "u16");
    if (!value) return value.failure();
    return static_cast<std::uint16_t>(*value);
}

Read<json::Value> read_any(json::Reader& reader) { return reader.read_value(); }

Read<std::optional<json::Value>> read_optional_any(json::Reader& reader) {
    auto value = reader.read_value();
    if (!value) return value.failure();
    // Null becomes an empty optional, not a Value holding null; optional_value() writes it back as
    // null.
    if (value->is_null()) return std::optional<json::Value>{};
    return std::optional<json::Value>(std::move(*value));
}

ObjectWriter::ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

void ObjectWriter::key(std::string_view key) {
    // The comma goes before each member but the first, so close() has no trailing one to remove.
    if (!first_) out_ += ',';
    first_ = false;
    json::write_json_string(out_, key);
    out_ += ':';
}

ObjectWriter& ObjectWriter::text(std::string_view k, std::string_view value) {
    key(k);
    json::write_json_string(out_, value);
    return *this;
}

ObjectWriter& ObjectWriter::optional_text(std::string_view k, const std::optional<std::string>& value) {
    if (!value) {
        key(k);
        out_ += "null";
        return *this;
    }
    return text(k, *value);
}

ObjectWriter& ObjectWriter::boolean(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
    return *this;
}

ObjectWriter& ObjectWriter::number(std::string_view k, std::uint64_t value) {
    key(k);
    json::write_json_number_text(out_, value);
    return *this;
}

ObjectWriter& ObjectWriter::value(std::string_view k, const json::Value& value) {
    key(k);
    json::write_compact(out_, value);
    return *this;
}

ObjectWriter& ObjectWriter::optional_value(std::string_view k, const std::optional<json::Value>& value) {
    if (!value) {
        key(k);
        out_ += "null";
        return *this;
    }
    // Written with `this->` because the parameter `value` hides the method of that name.
    return this->value(k, *value);
}

ObjectWriter& ObjectWriter::text_list(std::string_view k, const std::vector<std::string>& values) {
    key(k);
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out_ += ',';
        json::write_json_string(out_, values[i]);
    }
    out_ += ']';
    return *this;
}

ObjectWriter& ObjectWriter::nested(std::string_view k, const std::function<void(std::string&)>& write) {
    key(k);
    // `write` must append exactly one complete JSON value: nothing here checks it, and the next
    // key() puts its comma straight after.
    write(out_);
    return *this;
}

void ObjectWriter::close() { out_ += '}'; }

}  // namespace halvern::link::wire
