// The open dialog's filters, asked about file names directly (the automation
// dialog answers without filters).
#include "window_shell/file_dialogs.hpp"

#include <gtest/gtest.h>

namespace halvern::platform {
namespace {

bool shows(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

TEST(FileDialogs, FiltersMatchExtensionsInAnyCase) {
    GtkFileFilter* images = extension_filter("Images", {"jpg", "PNG", "jpeg"});
    g_object_ref_sink(images);
    struct Case {
        const char* name;
        bool shown;
    };
    const Case cases[] = {
        {"IMG_0001.JPG", true}, {"A.PNG", true},     {"a.png", true},      {"dog.Jpeg", true},
        {"scan.jpg", true},     {"notes.txt", false}, {"photo.jpg.sh", false}, {"jpg", false},
        {"IMG_0002.JPGX", false}, {"scan.JPG ", true}, {"scan.png\u00a0 ", true}, {"scan.jpg x", false},
        {".jpg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(shows(images, c.name), c.shown) << c.name;
    EXPECT_STREQ(gtk_file_filter_get_name(images), "Images");
    g_object_unref(images);

    // Signs of the pattern language in an extension match only themselves.
    GtkFileFilter* odd = extension_filter("Odd", {"b*k", "7z"});
    g_object_ref_sink(odd);
    EXPECT_TRUE(shows(odd, "x.B*K"));
    EXPECT_FALSE(shows(odd, "x.book"));
    EXPECT_TRUE(shows(odd, "archive.7Z"));
    g_object_unref(odd);
}

}  // namespace
}  // namespace halvern::platform
