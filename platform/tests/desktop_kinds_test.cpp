/*
 * Checks by table what is made of a file's name: whether the desktop may open it, and which
 * content type the viewer gets. None of the listed files is created, so the answers have to come
 * from the name alone.
 */
#include "desktop_kinds.hpp"

#include <gtest/gtest.h>

#include "window_shell/asset_protocol.hpp"

namespace halvern::platform {
namespace {

TEST(DesktopKinds, DocumentsGoToTheDesktopProgramsNever) {
    struct Case {
        const char* file;
        bool opened;
    };
    // Letter case does not matter and only the last extension counts, so "report.pdf.sh" is
    // refused as a script. A name with no extension, an empty one after the dot, or nothing before
    // the dot, as in ".pdf", is refused too.
    const Case cases[] = {
        {"/store/report.pdf", true},   {"/store/REPORT.PDF", true},   {"/store/roster.xlsx", true},
        {"/store/brief.odp", true},    {"/store/notes.txt", true},    {"/store/log.csv", true},
        {"/store/IMG_0001.HEIC", true}, {"/store/call.m4a", true},    {"/store/bodycam.MOV", true},
        {"/store/evidence.tar.gz", true},
        {"/store/run.sh", false},      {"/store/launch.desktop", false}, {"/store/tool.jar", false},
        {"/store/setup.exe", false},   {"/store/setup.EXE", false},   {"/store/macro.bat", false},
        {"/store/script.py", false},   {"/store/page.html", false},   {"/store/install.msi", false},
        {"/store/app.AppImage", false}, {"/store/noextension", false}, {"/store/.pdf", false},
        {"/store/report.pdf.sh", false}, {"/store/trailing.", false},
        // Blanks at the end of a name change nothing of its kind.
        {"/store/Warrant.pdf ", true}, {"/store/Spender Liste.txt  ", true}, {"/store/run.sh ", false},
        {"/store/trailing. ", false},  {"/store/.pdf ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_may_open(c.file), c.opened) << c.file;
}

// What the viewer is served: the kind its name says, trailing blanks aside,
// so a stored "notes.txt " shows as text in the viewer.
TEST(DesktopKinds, StoredFilesAreServedAsTheKindTheirNameSays) {
    struct Case {
        const char* file;
        const char* content_type;
    };
    const Case cases[] = {
        {"/store/notes.txt", "text/plain; charset=utf-8"},
        {"/store/notes.txt ", "text/plain; charset=utf-8"},
        {"/store/Spender Liste.txt \u00a0", "text/plain; charset=utf-8"},
        {"/store/scene.JPG ", "image/jpeg"},
        {"/store/Warrant.pdf  ", "application/pdf"},
        {"/store/a.txt.d/unknown", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_of(c.file), c.content_type) << c.file;
}

}  // namespace
}  // namespace halvern::platform
