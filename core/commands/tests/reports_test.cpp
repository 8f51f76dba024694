// Incident reports and their images against a real handler.db, with the
// file store in a temporary working folder.
#include "commands/reports.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/command_fixture.hpp"
#include "testing/test_shell.hpp"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using namespace halvern::testing;
using namespace halvern::commands;
using records::User;
using records::UserRole;

// Runs the report commands for two handlers and a supervisor, whose session tokens decide what
// each call may see or change. Tests create reports through the commands and then either call
// further commands or alter the rows with SQL to reach states that create_report would not give.
// Image tests write source files into the temporary folder, upload them, and read them back by the
// stored path. The file store is addressed relative to the working folder, so that folder has to
// be entered before any upload.
class ReportsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // Held in an optional because the folder path is only handed over here. As a member of the
        // derived class it is destroyed before the base fixture's members, so the working folder
        // is left before they go.
        here.emplace(dir.path());
        hank = add_user("hank", UserRole::Handler, "Hank Hill");
        dale = add_user("dale", UserRole::Handler, "Dale Gribble");
        boss = add_user("boss", UserRole::Supervisor, "Sam Boss");
        hank_token = session_of(hank);
        dale_token = session_of(dale);
        boss_token = session_of(boss);
    }

    // A failed create marks the test as failed but does not stop it; the caller then goes on with
    // an empty Report, whose id matches no row.
    Report create(const std::string& token, const std::string& case_number,
                  std::optional<std::vector<std::string>> images = std::nullopt) {
        CreateReportRequest request{case_number, {"apprehension", "tracking"}, "short", std::nullopt, images};
        auto report = create_report(token, request, *state);
        EXPECT_TRUE(report) << report.error();
        return report ? *report : Report{};
    }

    // The unnamed stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned. A name may contain folders, but they must already exist.
    fs::path source(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }

    std::optional<WorkingFolder> here;
    User hank, dale, boss;
    std::string hank_token, dale_token, boss_token;
};

TEST_F(ReportsTest, EachUserSeesOnlyTheirOwnReports) {
    EXPECT_TRUE(get_reports(hank_token, *state)->empty());
    auto first = create(hank_token, "C-1");
    auto second = create(hank_token, "C-1");
    auto other = create(dale_token, "D-1");
    // A case number is not a key: the same handler may use C-1 twice and gets two reports.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.handler_name, "Hank Hill");
    EXPECT_EQ(first.created_at, first.updated_at);
    EXPECT_FALSE(first.images);

    // Two creates can fall on the same timestamp. Moving the first one back to 2020 fixes the
    // expected order, newest first.
    run("UPDATE reports SET created_at = '2020-01-01T00:00:00+00:00' WHERE id = ?1", {first.id});
    auto mine = get_reports(hank_token, *state);
    ASSERT_TRUE(mine);
    ASSERT_EQ(mine->size(), 2u);
    EXPECT_EQ((*mine)[0].id, second.id);
    EXPECT_EQ((*mine)[1].id, first.id);

    const std::string no_rows = "Query returned no rows";
    // Another handler's report is answered exactly like an id that does not exist.
    EXPECT_EQ(outcome(get_report_by_id(hank_token, other.id, *state)), no_rows);
    EXPECT_EQ(outcome(update_report(hank_token, other.id, UpdateReportRequest{}, *state)), no_rows);
    // Deleting someone else's report answers ok although it removes nothing; the read with Dale's
    // token below shows that the row is still there.
    EXPECT_EQ(outcome(delete_report(hank_token, other.id, *state)), "ok");
    EXPECT_TRUE(get_report_by_id(dale_token, other.id, *state));
    EXPECT_EQ(outcome(delete_report(hank_token, first.id, *state)), "ok");
    EXPECT_EQ(outcome(get_report_by_id(hank_token, first.id, *state)), no_rows);
    // The report commands answer a failed session check without a prefix.
    EXPECT_EQ(outcome(get_reports("no-such-token", *state)), "SQLite error: Query returned no rows");
}

TEST_F(ReportsTest, UpdateMergesTheFieldsItCarries) {
    auto report = create(hank_token, "C-1");
    // Fields left unset in the request keep their stored values, so only the content may differ
    // afterwards.
    UpdateReportRequest content_only;
    content_only.content = "<p>body</p>";
    auto updated = update_report(hank_token, report.id, content_only, *state);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->case_number, "C-1");
    EXPECT_EQ(updated->report_types, (std::vector<std::string>{"apprehension", "tracking"}));
    EXPECT_EQ(updated->description, "short");
    EXPECT_EQ(updated->content, "<p>body</p>");
    EXPECT_FALSE(updated->images);
    EXPECT_EQ(updated->created_at, report.created_at);
    // Not strictly greater, because the update can carry the same timestamp as the creation.
    EXPECT_GE(updated->updated_at, report.updated_at);

    UpdateReportRequest empty_images;
    // An empty list is a value and not an unset field: it is stored as [] and reads back as
    // present but empty, where a report without images reads as nullopt.
    empty_images.images = std::vector<std::string>{};
    ASSERT_TRUE(update_report(hank_token, report.id, empty_images, *state));
    EXPECT_EQ(column("SELECT images FROM reports WHERE id = ?1", {report.id}).at(0), "[]");
    auto reread = get_report_by_id(hank_token, report.id, *state);
    ASSERT_TRUE(reread);
    ASSERT_TRUE(reread->images);
    EXPECT_TRUE(reread->images->empty());
    EXPECT_EQ(reread->content, "<p>body</p>");
}

TEST_F(ReportsTest, StoredListsReadLeniently) {
    auto report = create(hank_token, "C-1", std::vector<std::string>{"a.png"});
    struct Case {
        std::string types;
        std::optional<std::string> images;
        std::vector<std::string> read_types;
        std::optional<std::vector<std::string>> read_images;
    };
    // Trailing space after the array is accepted. Text that is no JSON, or an array holding a
    // number, gives no types at all, and an object in place of the image list reads as nullopt.
    // None of these fails the read.
    const Case cases[] = {
        {"[\"detection\"] ", "[\"x.png\",\"y.png\"]", {"detection"}, std::vector<std::string>{"x.png", "y.png"}},
        {"not json", "{}", {}, std::nullopt},
        {"[1]", std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        run("UPDATE reports SET report_types = ?1, images = ?2 WHERE id = ?3", {c.types, c.images, report.id});
        auto read = get_report_by_id(hank_token, report.id, *state);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->report_types, c.read_types) << c.types;
        EXPECT_EQ(read->images, c.read_images) << c.types;
    }
}

TEST_F(ReportsTest, ImagesGoIntoTheStoreAndBackOnlyToTheirReader) {
    auto report = create(hank_token, "C-1");
    source("photo.JPG", "jpeg-bytes");
    source("noext", "raw");
    auto stored = upload_report_image(hank_token, {(dir / "photo.JPG").string(), report.id}, *state);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->path, "./halvern_files/reports/" + report.id + "/" + stored->filename);
    EXPECT_TRUE(stored->filename.ends_with(".JPG"));
    // 36 generated characters plus the four of .JPG. The extension keeps its case, and a source
    // without one gets none.
    EXPECT_EQ(stored->filename.size(), 36u + 4u);
    // The upload needs no report row, and a relative source path is looked up in the working
    // folder.
    auto bare = upload_report_image(hank_token, {"noext", "no-row-yet"}, *state);
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->filename.size(), 36u);

    auto image = read_report_image(hank_token, stored->path, *state);
    ASSERT_TRUE(image) << image.error();
    // The upper-case extension still gives image/jpeg. Ten bytes make four base64 groups, 16
    // characters, the last two being padding.
    EXPECT_EQ(*image, "data:image/jpeg;base64,anBlZy1ieXRlcw==");  // "jpeg-bytes"
    EXPECT_TRUE(read_report_image(boss_token, stored->path, *state));

    source("secret.txt", "secret");
    // The stream in source() creates no folders, so this one is made first.
    fs::create_directories("halvern_files/deployments/d1");
    source("halvern_files/deployments/d1/file.pdf", "pdf");
    const std::string not_yours = "Access denied: not an image of your reports";
    struct Case {
        std::string token;
        std::string path;
        std::string answer;
    };
    // The three steps up from the report's folder lead to secret.txt, which exists, so the refusal
    // is about its place. The supervisor may read any handler's report image here, yet not a
    // deployment file. Hank's own report folder passes the ownership check and fails only when it
    // is read.
    const Case cases[] = {
        {dale_token, stored->path, not_yours},
        {hank_token, "./halvern_files/reports/" + report.id + "/../../../secret.txt",
         "Access denied: file outside halvern_files directory"},
        {hank_token, (dir / "secret.txt").string(), "Access denied: file outside halvern_files directory"},
        {hank_token, "./halvern_files/reports/" + report.id + "/missing.png",
         "Invalid file path: No such file or directory"},
        {hank_token, "./halvern_files/deployments/d1/file.pdf", not_yours},
        // An image stored before its report exists has no author yet.
        {hank_token, bare->path, not_yours},
        {boss_token, "./halvern_files/deployments/d1/file.pdf", not_yours},
        {hank_token, "./halvern_files/reports/" + report.id, "Failed to read file: Is a directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(read_report_image(c.token, c.path, *state)), c.answer) << c.path;
}

TEST_F(ReportsTest, UploadRefusesBadReportIdsBeforeAnyFileWork) {
    source("a.png", "png");
    for (const std::string id : {"..", ".", "a/b", "a\\b", "c:", ""}) {
        EXPECT_EQ(outcome(upload_report_image(hank_token, {"a.png", id}, *state)),
                  "Invalid report id: not a single plain name")
            << id;
    }
    // The store folder is not there yet, which shows that the id is checked before anything is
    // created. A source that does not exist leaves no folder either.
    EXPECT_FALSE(fs::exists("halvern_files"));
    EXPECT_EQ(outcome(upload_report_image(hank_token, {"missing.png", "r1"}, *state)), "Source file does not exist");
    EXPECT_FALSE(fs::exists("halvern_files"));
}

}  // namespace
}  // namespace halvern
