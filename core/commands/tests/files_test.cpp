// The general file store commands and team photos against a real
// handler.db, in a temporary working folder.
#include "commands/files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/command_fixture.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_shell.hpp"
#include "commands/reports.hpp"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using namespace halvern::testing;
using namespace halvern::commands;
using records::User;
using records::UserRole;

// The value of a text result, or its error text.
std::string answer_of(const Result<std::string>& result) { return result ? *result : result.error(); }

// The three users play fixed parts: hank owns what the tests store, dale is another handler
// without rights to it, and boss is a supervisor.
class FilesTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The store's paths are relative, so the temporary folder becomes the working folder
        // before a command can create or look for halvern_files.
        here.emplace(dir.path());
        hank = add_user("hank", UserRole::Handler, "Hank Hill");
        dale = add_user("dale", UserRole::Handler, "Dale Gribble");
        boss = add_user("boss", UserRole::Supervisor, "Sam Boss");
        hank_token = session_of(hank);
        dale_token = session_of(dale);
        boss_token = session_of(boss);
    }

    // Relative paths land in the temporary working folder. The default content is 5 bytes long,
    // which is where the sizes of 5 expected for uploads come from.
    void source(const fs::path& path, const std::string& bytes = "bytes") {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Uploads made through this helper run in hank's session.
    Result<FileInfo> upload(const std::string& path, const std::string& category, const std::string& entity) {
        return upload_file(*state, hank_token, UploadFileRequest{path, category, entity});
    }

    // Held as an optional because it is entered in SetUp. It is destroyed before the base class's
    // members, so the working folder is left before the temporary folder goes.
    std::optional<WorkingFolder> here;
    User hank, dale, boss;
    std::string hank_token, dale_token, boss_token;
    // The shell's data folder lies beside the store, not in it. Team photos are saved there.
    TestShell shell{dir / "appdata"};
};

TEST_F(FilesTest, UploadChecksTheCategoryAfterMakingTheCategoryFolders) {
    source("scan.PDF");
    // Near misses are refused: the match is case sensitive, and the folder name "trainings" is not
    // the category "training". "report" can be listed but not uploaded to this way.
    for (const std::string category : {"Training", "trainings", "report"})
        EXPECT_EQ(outcome(upload("scan.PDF", category, "e1")), "Invalid category") << category;
    // No upload has succeeded yet, so these folders come from the refused calls above and show
    // that they are made before the category is checked.
    for (const char* folder : {"deployments", "trainings", "certifications"})
        EXPECT_TRUE(fs::is_directory(fs::path("halvern_files") / folder)) << folder;
    EXPECT_EQ(outcome(upload("missing.pdf", "training", "e1")), "Source file does not exist");
    // The root folder exists, so it passes the check for a missing source and is refused for
    // having no file name.
    EXPECT_EQ(outcome(upload("/", "training", "e1")), "Invalid filename");

    auto stored = upload("scan.PDF", "training", "e1");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->filename, "scan.PDF");
    // The answer keeps the source's name for display, while the copy on disk is named by the new
    // id and the source's extension in its own case.
    EXPECT_EQ(stored->filepath, "./halvern_files/trainings/e1/" + stored->id + ".PDF");
    EXPECT_EQ(stored->size, 5u);
    source("archive.tar.gz");
    auto archive = upload("archive.tar.gz", "deployment", "d1");
    ASSERT_TRUE(archive);
    // Just the last extension is carried over, so "archive.tar.gz" is stored as the id plus ".gz".
    EXPECT_TRUE(archive->filepath.ends_with(archive->id + ".gz"));
}

TEST_F(FilesTest, NamesThatLeaveTheirFolderAreRefusedBeforeAnyFileWork) {
    source("a.pdf");
    struct Case {
        std::string category, entity, file_id, refusal;
    };
    // A file id of "f" marks the rows whose fault is in the category or the entity. The other two
    // rows have a bad file id.
    const Case cases[] = {
        {"training", "..", "f", "Invalid entity id: not a single plain name"},
        {"training", "a\\b", "f", "Invalid entity id: not a single plain name"},
        {"training", "a/b", "f", "Invalid entity id: not a single plain name"},
        {"..", "e1", "f", "Invalid category: not a single plain name"},
        {"training", "e1", "../x", "Invalid file id: not a single plain name"},
        {"training", "e1", "c:x", "Invalid file id: not a single plain name"},
    };
    for (const auto& c : cases) {
        // Listing takes no file id, so the rows about a bad one go to get_file_path alone.
        if (c.file_id == "f") {
            EXPECT_EQ(outcome(list_files(*state, hank_token, c.category, c.entity)), c.refusal);
            // The row with ".." as its category is kept from upload, which answers an unknown
            // category with a refusal of its own.
            if (c.category == "training") {
                EXPECT_EQ(outcome(upload("a.pdf", c.category, c.entity)), c.refusal);
            }
        }
        EXPECT_EQ(outcome(get_file_path(*state, hank_token, c.category, c.entity, c.file_id)), c.refusal);
    }
    // A valid upload would have made the category folders. That none exist shows the names are
    // checked before that step.
    EXPECT_FALSE(fs::exists("halvern_files"));
    EXPECT_EQ(outcome(list_files(*state, "no-such-token", "training", "e1")),
              "Unauthorized: SQLite error: Query returned no rows");
}

TEST_F(FilesTest, ListingAndFindingStoredFiles) {
    // An entity without a folder has an empty list, while looking up one file in it is an error
    // from reading the directory.
    EXPECT_TRUE(list_files(*state, hank_token, "training", "e1")->empty());
    EXPECT_EQ(outcome(get_file_path(*state, hank_token, "training", "e1", "x")),
              "Failed to read directory: No such file or directory");
    fs::create_directories("halvern_files/trainings/e1/sub.folder");
    // The id is the name up to its last dot, so "a.b.c" has the id "a.b".
    source("halvern_files/trainings/e1/a.b.c", "12345");
    // A partial file in the folder must not be listed. Together with the subfolder, which is left
    // out too, this is why one entry is expected from three.
    source("halvern_files/trainings/e1/.halvern-partial-0000", "half");
    auto listed = list_files(*state, hank_token, "training", "e1");
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].id, "a.b");
    EXPECT_EQ((*listed)[0].filename, "a.b.c");
    EXPECT_EQ((*listed)[0].filepath, "./halvern_files/trainings/e1/a.b.c");
    EXPECT_EQ((*listed)[0].size, 5u);
    EXPECT_TRUE((*listed)[0].uploaded_at.ends_with("+00:00")) << (*listed)[0].uploaded_at;
    EXPECT_EQ(*get_file_path(*state, hank_token, "training", "e1", "a.b"), "./halvern_files/trainings/e1/a.b.c");
    // Folders take part in the search, by their name without extension.
    EXPECT_EQ(*get_file_path(*state, hank_token, "training", "e1", "sub"), "./halvern_files/trainings/e1/sub.folder");
    // The folder exists this time, so a search without a match gives its own answer and not the
    // directory error above.
    EXPECT_EQ(outcome(get_file_path(*state, hank_token, "training", "e1", "A")), "File not found");
}

TEST_F(FilesTest, DeleteConfinesItselfToTheStore) {
    source("a.pdf");
    // The file that the paths leading out of the store aim at. It has to survive the test.
    source("x", "keep me");
    auto stored = upload("a.pdf", "certification", "c1");
    ASSERT_TRUE(stored);
    struct Case {
        std::string path, answer;
    };
    const std::string outside = "Cannot delete file outside storage directory";
    // A path has to be spelled as the store writes it, from "./halvern_files/" on. The absolute
    // path and the one without "./" are refused although they name the stored copy, and so is a
    // path that climbs out by "..". A copy that is already gone counts as deleted.
    const Case cases[] = {
        {"./halvern_files/../x", outside},
        {(dir / "halvern_files/certifications/c1/" / (stored->id + ".pdf")).string(), outside},
        {"halvern_files/certifications/c1/" + stored->id + ".pdf", outside},
        {"x", outside},
        {"./halvern_files/certifications/c1/gone.pdf", "ok"},
        {stored->filepath, "ok"},
    };
    // The row that really deletes the copy comes last, so the refusals before it are tested while
    // the file is still there.
    for (const auto& c : cases) EXPECT_EQ(outcome(delete_file(*state, hank_token, c.path)), c.answer) << c.path;
    EXPECT_TRUE(fs::exists("x"));
    EXPECT_FALSE(fs::exists(stored->filepath));
    // Deleting a file leaves its entity folder in place, even when it was the last one in it.
    EXPECT_TRUE(fs::is_directory("halvern_files/certifications/c1"));
}

TEST_F(FilesTest, AnotherUsersReportImagesNeedThatUserOrASupervisor) {
    CreateReportRequest request{"C-1", {"other"}, std::nullopt, std::nullopt, std::nullopt};
    auto report = create_report(hank_token, request, *state);
    // The report belongs to the user whose session made it, and the access checks below follow
    // from that.
    ASSERT_TRUE(report);
    source("p.png", "png");
    auto image = upload_report_image(hank_token, {"p.png", report->id}, *state);
    ASSERT_TRUE(image);
    const std::string not_yours = "Access denied: not an image of your reports";
    // The owner and the supervisor see the image. The other handler is refused both the list and
    // the deletion.
    EXPECT_EQ(list_files(*state, hank_token, "report", report->id)->size(), 1u);
    EXPECT_EQ(list_files(*state, boss_token, "report", report->id)->size(), 1u);
    EXPECT_EQ(outcome(list_files(*state, dale_token, "report", report->id)), not_yours);
    EXPECT_EQ(outcome(delete_file(*state, dale_token, image->path)), not_yours);
    // The refused deletion has to leave the file on disk, so this is checked before the supervisor
    // deletes it.
    EXPECT_TRUE(fs::exists(image->path));
    EXPECT_EQ(outcome(delete_file(*state, boss_token, image->path)), "ok");
    EXPECT_FALSE(fs::exists(image->path));
}

TEST_F(FilesTest, TeamPhotosAreSavedUnderNewNamesAndNarrated) {
    source("DOG.JPG", "jpg");
    source("dog.tiff");
    source("dog");
    struct Case {
        std::string source, answer;
    };
    const Case cases[] = {
        {"dog.tiff", "Invalid image format: tiff"},
        {"dog", "File has no extension"},
        {"missing", "Source file does not exist: missing"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps its lines apart from those of the case before.
        halvern::testing::LogCapture log;
        EXPECT_EQ(outcome(save_team_photo(shell, hank_token, c.source, *state)), c.answer);
        EXPECT_EQ(lines_of(log.str()),
                  std::vector<std::string>{"\U0001F5BC\uFE0F save_team_photo called with source: " + c.source});
    }
    halvern::testing::LogCapture refused;
    EXPECT_EQ(outcome(save_team_photo(shell, "no-such-token", "DOG.JPG", *state)),
              "Unauthorized: SQLite error: Query returned no rows");
    // The call is logged before the session is checked, so a refused session leaves that one line
    // too.
    EXPECT_EQ(lines_of(refused.str()).size(), 1u);

    halvern::testing::LogCapture log;
    auto saved = save_team_photo(shell, hank_token, "DOG.JPG", *state);
    ASSERT_TRUE(saved) << saved.error();
    fs::path path(*saved);
    EXPECT_EQ(path.parent_path(), dir / "appdata" / "team_photos");
    EXPECT_TRUE(path.filename().string().starts_with("team_"));
    // "team_" is 5 characters, the id 36 and ".jpg" 4.
    EXPECT_EQ(path.filename().string().size(), 5u + 36u + 4u);
    // The extension of a team photo is put in lower case, unlike that of a file in the store:
    // "DOG.JPG" becomes ".jpg".
    EXPECT_TRUE(path.filename().string().ends_with(".jpg"));
    EXPECT_EQ(lines_of(log.str()),
              (std::vector<std::string>{"\U0001F5BC\uFE0F save_team_photo called with source: DOG.JPG",
                                        "\U0001F4C1 Copying photo to: " + *saved,
                                        "\u2705 Photo saved successfully: " + *saved}));
    // Saving the same photo again gives a second file under another name and does not replace the
    // first.
    auto again = save_team_photo(shell, hank_token, "DOG.JPG", *state);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *saved);
}

TEST_F(FilesTest, TeamPhotoDataComesOnlyFromThePhotosFolder) {
    fs::create_directories(dir / "appdata" / "team_photos");
    const fs::path photos = dir / "appdata" / "team_photos";
    source(photos / "a.JPEG", "abc");
    source(photos / "plain", "abcd");
    source(photos / "empty.gif", "");
    source(photos / "b.webp", "x");
    source(photos / "c.bmp", "x");
    source(photos / "d.weird", "x");
    // It has an image's extension but lies outside the photos folder, so its refusal below rests
    // on where it is.
    source("handler-copy.png", "secret");
    struct Case {
        std::string path, answer;
    };
    // The type follows the extension, whatever its case, and falls back to PNG when it is missing
    // or unknown. "abc" fills one base64 group exactly. "abcd" leaves one byte over, which ends in
    // "==". An empty file has nothing after the comma. Existence is checked before place, so
    // missing.png is reported as missing. The last row climbs from the photos folder to the
    // database by "..".
    const Case cases[] = {
        {(photos / "a.JPEG").string(), "data:image/jpeg;base64,YWJj"},
        {(photos / "plain").string(), "data:image/png;base64,YWJjZA=="},
        {(photos / "empty.gif").string(), "data:image/gif;base64,"},
        {(photos / "b.webp").string(), "data:image/webp;base64,eA=="},
        {(photos / "c.bmp").string(), "data:image/bmp;base64,eA=="},
        {(photos / "d.weird").string(), "data:image/png;base64,eA=="},
        {"appdata/team_photos/a.JPEG", "data:image/jpeg;base64,YWJj"},
        {"missing.png", "Photo file does not exist: missing.png"},
        {"handler-copy.png", "Access denied: photo outside the team photos folder"},
        {(photos / ".." / ".." / "handler.db").string(), "Access denied: photo outside the team photos folder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer_of(get_team_photo_data(shell, hank_token, c.path, *state)), c.answer) << c.path;

    // Bigger than the limit: refused before it is read.
    {
        // Seeking to the limit and writing one byte gives a file one byte over it, without writing
        // the bytes in between.
        std::ofstream big(photos / "big.png", std::ios::binary);
        big.seekp(static_cast<std::streamoff>(team_photo_size_limit));
        big.put('x');
    }
    EXPECT_EQ(outcome(get_team_photo_data(shell, hank_token, (photos / "big.png").string(), *state)),
              "Failed to read photo: the file is larger than " + std::to_string(team_photo_size_limit) + " bytes");
}

}  // namespace
}  // namespace halvern
