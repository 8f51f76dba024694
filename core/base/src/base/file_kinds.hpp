// What a file's name says of its kind: its extension and, for a picture, the
// media type it is shown with. Every kind check reads a name through these,
// so a name that ends in blanks ("Warrant.pdf ", as some scanners and mail
// programs leave them) is still of its kind; the stored name keeps them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvern {

// The text after the last dot of a file name, as it stands; none when there
// is no dot or the only dot is the first character (".pdf", "README").
// "x." gives "".
std::optional<std::string_view> file_extension(std::string_view file_name);

// The name without the Unicode white space at its end: what a kind is read from.
std::string_view name_for_kind(std::string_view file_name);

// The extension that says a file's kind: that of the name without its
// trailing white space, ASCII letters in lower case. "Warrant.PDF " gives
// "pdf"; none as for file_extension.
std::optional<std::string> kind_extension(std::string_view file_name);

// The media type a picture is shown with, by its kind extension: jpg and
// jpeg "image/jpeg", gif, webp and bmp their own, anything else and no
// extension "image/png".
std::string_view image_media_type(std::string_view file_name);

}  // namespace halvern
