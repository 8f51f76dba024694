// List columns kept as JSON array text, and how their readers fall back when
// a stored text does not read: the answer then carries an empty list (or, for
// the optional image lists, no list) and no message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace halvern::records {

// A JSON array of strings, read in one pass; errors end with " at line L column C".
Result<std::vector<std::string>> read_string_list_text(std::string_view text);

// For list columns that answer an empty list when NULL, empty or unreadable
// (team specialties, training types, report types, fundraiser task assignees).
std::vector<std::string> string_list_or_empty(const std::optional<std::string>& stored);
// For the optional image lists of training sites and reports, read as every
// reader of a JSON file list reads them (base/file_lists.hpp): no list when
// NULL, empty or unreadable.
std::optional<std::vector<std::string>> image_paths_or_none(const std::optional<std::string>& stored);

// The compact JSON array text under which a list of texts is stored.
std::string string_list_json_text(const std::vector<std::string>& items);

}  // namespace halvern::records
