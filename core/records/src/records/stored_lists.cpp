/*
 * Converts between string vectors and the JSON text of list columns; the two fallback readers drop
 * the error, so their callers cannot tell a broken text from an absent one.
 */
#include "records/stored_lists.hpp"

#include "records/json_write.hpp"
#include "base/file_lists.hpp"
#include "base/stored_text.hpp"

namespace halvern::records {

Result<std::vector<std::string>> read_string_list_text(std::string_view text) {
    return stored::read_whole_text<std::vector<std::string>>(text, stored::read_text_list);
}

std::vector<std::string> string_list_or_empty(const std::optional<std::string>& stored) {
    if (!stored) return {};
    auto list = read_string_list_text(*stored);
    if (!list) return {};
    return std::move(*list);
}

std::optional<std::vector<std::string>> image_paths_or_none(const std::optional<std::string>& stored) {
    // Empty text counts as NULL here and does not reach the decoder, while a stored "[]" does.
    if (!stored || stored->empty()) return std::nullopt;
    auto list = file_lists::decode_list(*stored, file_lists::ListForm::json);
    if (!list) return std::nullopt;
    return std::move(*list);
}

std::string string_list_json_text(const std::vector<std::string>& items) { return json::to_compact(string_list(items)); }

}  // namespace halvern::records
