// Which paths the page may show, read and write.
#include "asset_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/loopback_https_server.hpp"

namespace halvern::platform {
namespace {

namespace fs = std::filesystem;

TEST(AssetAddress, DecodesToAnAbsolutePath) {
    struct Case {
        const char* url_path;
        const char* expected;  // nullptr: refused
    };
    // One leading slash is dropped and the rest decoded, so "/%2Fhome" and "//home" both give
    // "/home". Refused are a path that is still relative, an encoded null byte, a cut-off or
    // non-hex escape and the empty string.
    const Case cases[] = {
        {"/%2Fhome%2Fjo%2Fdog.png", "/home/jo/dog.png"},
        {"//home/jo/dog.png", "/home/jo/dog.png"},
        {"/%2Fhome%2Fjo%2Fmy%20dog%20%C3%A9.png", "/home/jo/my dog \xC3\xA9.png"},
        {"/relative%2Fdog.png", nullptr},
        {"/%2Fetc%2Fpasswd%00.png", nullptr},
        {"/%2Fbad%2", nullptr},
        {"/%zz", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto path = asset_path_from_url_path(c.url_path);
        EXPECT_EQ(path.ok(), c.expected != nullptr) << c.url_path;
        // Reads the path only when there is one; a wrong refusal has already been reported by the
        // check above.
        if (path && c.expected) {
            EXPECT_EQ(path->string(), c.expected);
        }
    }
}

// Builds a fresh tree for each test: two allowed folders, appdata and halvern_files, beside a
// folder and a secret file that lie outside both.
struct ScopeFixture : ::testing::Test {
    halvern::testing::TempFolder temp;
    fs::path app_data, files, elsewhere;
    AssetScope scope;

    void SetUp() override {
        app_data = temp.path / "appdata";
        files = temp.path / "work" / "halvern_files";
        elsewhere = temp.path / "elsewhere";
        for (const auto& dir : {app_data / "team_photos", files / "reports", elsewhere}) fs::create_directories(dir);
        for (const auto& file : {app_data / "team_photos" / "rex.png", files / "reports" / "a.png",
                                 elsewhere / "picked.png", elsewhere / "other.png", temp.path / "secret.txt"}) {
            std::ofstream(file) << "x";
        }
        // Both links sit inside allowed folders but lead outside them, so a check on the
        // unresolved path alone would let them through.
        fs::create_symlink(temp.path / "secret.txt", app_data / "team_photos" / "link.png");
        fs::create_directory_symlink(elsewhere, files / "linked_folder");
        scope.allow_folder(app_data);
        scope.allow_folder(files);
    }
};

TEST_F(ScopeFixture, ShowsOnlyFilesInAllowedFoldersOrPicked) {
    scope.grant_picked(elsewhere / "picked.png", false);
    struct Case {
        fs::path path;
        bool shown;
    };
    // The picked file is shown twice, once by a path with "..", so viewing neither uses up the
    // grant nor depends on the spelling. A folder and a missing file are refused even inside an
    // allowed folder.
    const Case cases[] = {
        {app_data / "team_photos" / "rex.png", true},
        {files / "reports" / "a.png", true},
        {elsewhere / "picked.png", true},
        {elsewhere / ".." / "elsewhere" / "picked.png", true},
        {elsewhere / "other.png", false},
        {"/etc/passwd", false},
        {app_data / ".." / "secret.txt", false},
        {app_data / "team_photos" / ".." / ".." / ".." / ".." / ".." / ".." / "etc" / "passwd", false},
        {app_data / "team_photos" / "link.png", false},
        {files / "linked_folder" / "other.png", false},
        {app_data / "team_photos", false},
        {app_data / "team_photos" / "missing.png", false},
        {temp.path / "appdata-not" / "x.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(scope.resolve_for_viewing(c.path).ok(), c.shown) << c.path;
}

// "appdata2" begins with the allowed name "appdata", so folders must be compared by whole path
// components. The file really exists here, so the refusal cannot come from its being missing.
TEST_F(ScopeFixture, FolderPrefixIsNotEnough) {
    fs::create_directories(temp.path / "appdata2");
    std::ofstream(temp.path / "appdata2" / "x.png") << "x";
    EXPECT_FALSE(scope.resolve_for_viewing(temp.path / "appdata2" / "x.png").ok());
}

TEST_F(ScopeFixture, ReadAndWriteGrantsAreOneTimeAndOfTheirKind) {
    fs::path opened = elsewhere / "picked.png";
    fs::path saved = elsewhere / "new-export.json";  // need not exist yet
    EXPECT_FALSE(scope.take_read_grant(opened).ok());
    scope.grant_picked(opened, false);
    scope.grant_picked(saved, true);
    // Asking for the wrong kind fails without using up the right one: both grants are still there
    // to be taken below.
    EXPECT_FALSE(scope.take_write_grant(opened).ok());
    EXPECT_FALSE(scope.take_read_grant(saved).ok());
    // The "." in this path makes no difference to the match, and the grant is then spent for the
    // plain spelling too.
    EXPECT_TRUE(scope.take_read_grant(elsewhere / "." / "picked.png").ok());
    EXPECT_FALSE(scope.take_read_grant(opened).ok());
    EXPECT_TRUE(scope.take_write_grant(saved).ok());
    EXPECT_FALSE(scope.take_write_grant(saved).ok());
    // This file exists but was never picked, so there is no grant to take.
    EXPECT_FALSE(scope.take_write_grant(elsewhere / "other.png").ok());
}

}  // namespace
}  // namespace halvern::platform
