/*
 * Reads a file's kind from its name by trimming the white space at the end, taking the text after
 * the last dot and lowering its ASCII letters, then looks pictures up by that extension.
 */
#include "base/file_kinds.hpp"

#include "base/text.hpp"

namespace halvern {

std::optional<std::string_view> file_extension(std::string_view file_name) {
    std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    // The view points into the caller's name, which must outlive it.
    return file_name.substr(dot + 1);
}

std::string_view name_for_kind(std::string_view file_name) { return trim_unicode_space_end(file_name); }

std::optional<std::string> kind_extension(std::string_view file_name) {
    auto extension = file_extension(name_for_kind(file_name));
    if (!extension) return std::nullopt;
    std::string lowered(*extension);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string_view image_media_type(std::string_view file_name) {
    struct Kind {
        std::string_view extension;
        std::string_view media_type;
    };
    static constexpr Kind pictures[] = {
        {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"webp", "image/webp"}, {"bmp", "image/bmp"},
    };
    // No extension becomes "", which matches no row and so falls through to "image/png".
    const std::string extension = kind_extension(file_name).value_or("");
    for (const Kind& kind : pictures)
        if (kind.extension == extension) return kind.media_type;
    return "image/png";
}

}  // namespace halvern
