// The result records, by the name the command table gives them: each one's
// keys in the order its writer writes them (the command-table export lists
// them so the page's result types are checked against them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvern::records {

// The keys of a default-constructed record written by its writer; none for
// a name that is no result record (yet).
std::optional<std::vector<std::string>> result_record_keys(std::string_view name);

}  // namespace halvern::records
