#include "desktop_kinds.hpp"

#include <gtest/gtest.h>

namespace halvern::platform {
namespace {

TEST(DesktopKinds, DocumentsGoToTheDesktopProgramsNever) {
    struct Case {
        const char* file;
        bool opened;
    };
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
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_may_open(c.file), c.opened) << c.file;
}

}  // namespace
}  // namespace halvern::platform
