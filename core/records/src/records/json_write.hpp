// Small helpers shared by the result-record writers: every record is written
// as one JSON object with its keys in declaration order, every key present,
// an absent value as null.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace halvern::records {

inline json::Value string_list(const std::vector<std::string>& items) {
    json::Array out;
    out.reserve(items.size());
    for (const auto& item : items) out.emplace_back(item);
    return out;
}

inline json::Value optional_string_list(const std::optional<std::vector<std::string>>& items) {
    if (!items) return nullptr;
    return string_list(*items);
}

// A list of records, each written by its own `to_json` (found by argument
// lookup in the record's namespace).
template <class Record>
json::Value record_list(const std::vector<Record>& items) {
    json::Array out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

// Counts are summed in 64 bits and only narrowed when written into a 32-bit
// field, so a large sum saturates instead of wrapping.
inline std::int32_t clamp_to_i32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace halvern::records
