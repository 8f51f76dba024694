/*
 * Builds the error texts and reads the plain kinds of JSON value for the record engine in the
 * header. A reader judges the value's kind before its range or length, and gives back either the
 * value or one error text. The list, pair and map readers call the single-value readers on their
 * elements and pass the first failure up unchanged, so a partly filled container never reaches the
 * caller. Nothing here keeps state between calls.
 */
#include "base/record_reader.hpp"

#include <limits>

namespace halvern::records {

std::string invalid_type(const json::Value& found, std::string_view expected) {
    std::string out = "invalid type: ";
    out += json::describe_value(found);
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_value(const json::Value& found, std::string_view expected) {
    std::string out = "invalid value: ";
    out += json::describe_value(found);
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    std::string out = "invalid length ";
    out += std::to_string(n);
    out += ", expected ";
    out += expected;
    return out;
}

// Here n is the whole length found, not the surplus: three elements where two fit give "invalid
// length 3, expected fewer elements in array".
std::string too_many_elements(std::size_t n) { return invalid_length(n, "fewer elements in array"); }

std::string missing_field(std::string_view key) {
    std::string out = "missing field `";
    out += key;
    out += "`";
    return out;
}

std::string duplicate_field(std::string_view key) {
    std::string out = "duplicate field `";
    out += key;
    out += "`";
    return out;
}

std::string struct_expectation(std::string_view name) {
    std::string out = "struct ";
    out += name;
    return out;
}

// For "K9Request" and 3 this gives "struct K9Request with 3 elements"; zero takes the plural too.
std::string array_form_expectation(std::string_view name, std::size_t n) {
    std::string out = struct_expectation(name);
    out += " with ";
    out += std::to_string(n);
    out += n == 1 ? " element" : " elements";
    return out;
}

Result<std::string> read_text(const json::Value& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.as_string();
}

Result<bool> read_bool(const json::Value& value) {
    if (!value.is_bool()) return fail(invalid_type(value, "a boolean"));
    return value.as_bool();
}

Result<std::int32_t> read_i32(const json::Value& value) {
    if (!value.is_integer()) return fail(invalid_type(value, "i32"));
    auto wide = value.as_i64();
    // The empty case is tested first because the comparisons dereference wide. 2147483648 is an
    // integer but one above the maximum, so it is an invalid value, not an invalid type; past this
    // test the narrowing cast loses nothing.
    if (!wide || *wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max())
        return fail(invalid_value(value, "i32"));
    return static_cast<std::int32_t>(*wide);
}

Result<std::int64_t> read_i64(const json::Value& value) {
    if (!value.is_integer()) return fail(invalid_type(value, "i64"));
    auto wide = value.as_i64();
    // An integer that as_i64 cannot give is a value error; a value of another kind was already
    // refused above as a type error.
    if (!wide) return fail(invalid_value(value, "i64"));
    return *wide;
}

Result<std::uint64_t> read_u64(const json::Value& value) {
    if (!value.is_integer()) return fail(invalid_type(value, "u64"));
    auto wide = value.as_u64();
    if (!wide) return fail(invalid_value(value, "u64"));
    return *wide;
}

Result<double> read_f64(const json::Value& value) {
    // There is no kind test here: as_f64 decides what counts as a number, and its refusal is
    // reported as a type error.
    auto number = value.as_f64();
    if (!number) return fail(invalid_type(value, "f64"));
    return *number;
}

Result<std::vector<std::string>> read_string_list(const json::Value& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.as_array().size());
    for (const auto& element : value.as_array()) {
        auto text = read_text(element);
        if (!text) return std::move(text).failure();
        out.push_back(std::move(text).value());
    }
    return out;
}

Result<StringPair> read_string_pair(const json::Value& value) {
    constexpr std::string_view expected = "a tuple of size 2";
    if (!value.is_array()) return fail(invalid_type(value, expected));
    const auto& elements = value.as_array();
    std::string parts[2];
    for (std::size_t i = 0; i < 2; ++i) {
        // The length is judged only when the next element is needed, so ["a"] fails with "invalid
        // length 1, expected a tuple of size 2", while [5] fails on the type of 5 first.
        if (i >= elements.size()) return fail(invalid_length(elements.size(), expected));
        auto text = read_text(elements[i]);
        if (!text) return std::move(text).failure();
        parts[i] = std::move(text).value();
    }
    // Surplus elements are counted but not read: ["a", "b", 7] fails for its length of 3, not for
    // the 7.
    if (elements.size() > 2) return fail(too_many_elements(elements.size()));
    return StringPair{std::move(parts[0]), std::move(parts[1])};
}

Result<std::vector<StringPair>> read_string_pair_list(const json::Value& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<StringPair> out;
    out.reserve(value.as_array().size());
    for (const auto& element : value.as_array()) {
        auto pair = read_string_pair(element);
        if (!pair) return std::move(pair).failure();
        out.push_back(std::move(pair).value());
    }
    return out;
}

Result<std::map<std::string, std::int32_t>> read_i32_map(const json::Value& value) {
    if (!value.is_object()) return fail(invalid_type(value, "a map"));
    std::map<std::string, std::int32_t> out;
    for (const auto& [key, element] : value.as_object()) {
        auto number = read_i32(element);
        if (!number) return std::move(number).failure();
        // Assigning through the index means that if a key comes twice, the later number replaces
        // the earlier.
        out[key] = *number;
    }
    return out;
}

}  // namespace halvern::records
