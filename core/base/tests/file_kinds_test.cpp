/*
 * Checks how a file's name alone decides its extension and its picture media type. kind_extension
 * drops trailing blanks and lowers ASCII letters, while file_extension gives the ending as
 * written.
 */
#include "base/file_kinds.hpp"

#include <gtest/gtest.h>

namespace halvern {
namespace {

TEST(FileKinds, TheKindComesFromTheNameWithoutItsTrailingBlanks) {
    struct Case {
        const char* name;
        std::optional<std::string> extension;
        const char* as_it_stands;  // file_extension, nullptr for none
    };
    // An empty extension and none are different answers: "odd." ends in a dot and has an empty
    // one, while ".pdf" has its only dot in front and has none.
    const Case cases[] = {
        {"Warrant.pdf", "pdf", "pdf"},
        {"Warrant.pdf ", "pdf", "pdf "},
        {"Spender Liste.txt  ", "txt", "txt  "},
        {"Report.PDF\t\u00a0\u3000", "pdf", "PDF\t\u00a0\u3000"},
        {"scan.pdf.bak", "bak", "bak"},
        {"odd.", "", ""},
        {"odd. ", "", " "},
        {".pdf", std::nullopt, nullptr},
        {".pdf ", std::nullopt, nullptr},
        {"README", std::nullopt, nullptr},
        {"README ", std::nullopt, nullptr},
        {"  ", std::nullopt, nullptr},
        // A byte that is no text is no blank: it stays in the extension.
        {"x.pdf\xFF ", "pdf\xFF", "pdf\xFF "},
        // Only ASCII letters change case.
        {"Akte.\xC3\x84RZ", "\xC3\x84rz", "\xC3\x84RZ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kind_extension(c.name), c.extension) << c.name;
        auto stands = file_extension(c.name);
        // "(none)" stands in for a missing extension on both sides, which keeps it apart from an
        // empty one.
        EXPECT_EQ(stands.value_or("(none)"), c.as_it_stands ? c.as_it_stands : "(none)") << c.name;
    }
}

TEST(FileKinds, OneMediaTypeTableForPictures) {
    struct Case {
        const char* name;
        const char* media_type;
    };
    // Names with an unknown extension, no extension or no text at all fall back to image/png. Case
    // and trailing blanks make no difference, so "DOG.JPEG " is still image/jpeg.
    const Case cases[] = {
        {"dog.jpg", "image/jpeg"},  {"DOG.JPEG ", "image/jpeg"}, {"scene.jpg ", "image/jpeg"},
        {"a.gif", "image/gif"},     {"a.WebP", "image/webp"},    {"a.bmp", "image/bmp"},
        {"a.BMP\t", "image/bmp"},   {"a.png", "image/png"},      {"no-extension", "image/png"},
        {"a.weird", "image/png"},   {"", "image/png"},
    };
    for (const auto& c : cases) EXPECT_EQ(image_media_type(c.name), c.media_type) << c.name;
}

}  // namespace
}  // namespace halvern
