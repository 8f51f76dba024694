// The kinds of stored file the desktop's own applications may be given:
// documents, never programs. A stored attachment may come from anyone, so an
// executable, a script, a desktop entry or a kind nobody listed stays unopened.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace halvern::platform {

// The file name extensions handed to the desktop, lower case: PDF, office
// documents, spreadsheets and presentations, plain text and CSV, images,
// audio, video and archives.
std::span<const std::string_view> desktop_document_extensions();

// True when the file's kind extension (any case, trailing blanks aside) is one of those.
bool desktop_may_open(const std::filesystem::path& file);

}  // namespace halvern::platform
