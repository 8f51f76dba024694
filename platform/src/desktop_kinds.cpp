/*
 * Decides by file name extension whether a stored file may be handed to the desktop, using one
 * fixed list that is also given out as a span.
 */
#include "desktop_kinds.hpp"

#include <algorithm>
#include <string>

#include "base/file_kinds.hpp"

namespace halvern::platform {

namespace {

// Entries must be lower case and without a dot, because desktop_may_open compares them exactly.
constexpr std::string_view document_extensions[] = {
    // documents
    "pdf", "doc", "docx", "odt", "rtf",
    // spreadsheets
    "xls", "xlsx", "ods", "csv",
    // presentations
    "ppt", "pptx", "odp",
    // plain text
    "txt",
    // images
    "jpg", "jpeg", "png", "gif", "bmp", "webp", "tif", "tiff", "heic", "heif",
    // audio
    "mp3", "wav", "m4a", "aac", "ogg", "oga", "opus", "flac", "wma",
    // video
    "mp4", "m4v", "mov", "avi", "mkv", "webm", "wmv", "mpg", "mpeg", "3gp",
    // archives
    "zip", "7z", "rar", "tar", "gz", "tgz", "bz2", "xz",
};

}  // namespace

std::span<const std::string_view> desktop_document_extensions() { return document_extensions; }

bool desktop_may_open(const std::filesystem::path& file) {
    auto extension = kind_extension(file.filename().native());
    // A name without an extension is refused, like one whose extension is not listed.
    if (!extension || extension->empty()) return false;
    return std::find(std::begin(document_extensions), std::end(document_extensions), *extension) !=
           std::end(document_extensions);
}

}  // namespace halvern::platform
