// Annual certifications: the compact JSON of their lists, lenient reading of
// damaged list columns, full replacement on update, and the copies of the
// picked files that the record keeps in the store.
#include "commands/annual_certifications.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/file_store.hpp"
#include "store/store.hpp"
#include "commands/files.hpp"
#include "testing/command_fixture.hpp"
#include "testing/files.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::CertFile;
using records::SpecialtyEntry;
using records::UserRole;
namespace fs = std::filesystem;

// Builds the smallest request the tests use. The year is cut from the first four characters of the
// date, so "2025-01-02" gives "2025" and the two agree. The one specialty has neither score nor
// notes, which the JSON writes as null.
AnnualCertificationRequest cert_request(const std::string& team_id, const std::string& date = "2024-05-01") {
    AnnualCertificationRequest request;
    request.team_id = team_id;
    request.cert_year = date.substr(0, 4);
    request.cert_date = date;
    request.specialties = {SpecialtyEntry{"Tracking", "Pass", std::nullopt, std::nullopt}};
    return request;
}

// Each test starts with one signed-in user and two teams. A certification needs an existing team,
// as the foreign key refuses any other, so tests use "team-a" and "team-b" for rows that must
// succeed and "no-team" for a write that must fail.
class AnnualCertificationsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        here.emplace(dir.path());
        user = add_user("fran", UserRole::Fundraiser);
        token = session_of(user);
        for (const char* id : {"team-a", "team-b"})
            run("INSERT INTO teams (id, handler_name, k9_name, created_at, updated_at) VALUES (?1, 'H', 'K', 'c', 'u')",
                {id});
    }

    // Creates a record that the test needs as its starting point. The check is an EXPECT because a
    // gtest ASSERT cannot be used in a function that returns a value; after a failure the test
    // goes on with an empty record.
    AnnualCertification create(const AnnualCertificationRequest& request) {
        auto cert = create_annual_certification(*state, token, request);
        EXPECT_TRUE(cert) << cert.error();
        return cert ? *cert : AnnualCertification{};
    }

    // Gives one line of compact JSON per certification, or the error text in place of the list, so
    // a single comparison covers both outcomes. No rows give an empty string.
    std::string listed_json(const std::optional<std::string>& team = std::nullopt) {
        auto listed = get_annual_certifications(*state, token, team);
        if (!listed) return listed.error();
        std::string text;
        for (const auto& cert : *listed) text += json::to_compact(records::to_json(cert)) + "\n";
        return text;
    }

    // A file the user picks, outside the store.
    std::string picked(const std::string& name, const std::string& bytes = "bytes") {
        fs::path path = dir / "originals" / name;
        // The name may hold a folder, as "other/Certificate 2026.pdf" does. That is how two picked
        // files can share the same last name.
        fs::create_directories(path.parent_path());
        write_file(path, bytes);
        return path.string();
    }

    // The path is relative and keeps its leading ".", because it is compared with the paths the
    // records store. Paths compare part by part, so "./halvern_files" and "halvern_files" would
    // not be equal. It resolves under the test's folder while the working folder is set.
    fs::path folder_of(const std::string& cert_id) const {
        return fs::path(".") / "halvern_files" / annual_certification_files_folder / cert_id;
    }

    // Optional because it can only be built in SetUp, from the test's folder. The stored paths are
    // relative, so it has to be in place before any command runs.
    std::optional<WorkingFolder> here;
    records::User user;
    std::string token;
};

// Reads the raw columns as well as the answer of the command, so a change in the stored text shows
// even when reading it back would hide it.
TEST_F(AnnualCertificationsTest, ListsAreStoredAsCompactJsonAndAnsweredAsArrays) {
    auto request = cert_request("team-a");
    request.specialties.push_back(SpecialtyEntry{"Detection", "Pass", "97", "Clean \"finds\""});
    request.certificate_files = {CertFile{picked("2024 é.pdf"), "2024 é.pdf"}};
    AnnualCertification cert = create(request);
    const std::string copy = (folder_of(cert.id) / "2024 é.pdf").string();
    EXPECT_EQ(cert.created_by, user.id);
    EXPECT_EQ(cert.created_at, cert.updated_at);

    // The four list columns are joined into one text. In SQLite a NULL operand makes the whole
    // result NULL, so this also proves that the empty evaluation and video lists are stored as
    // "[]". The é is expected as its two UTF-8 bytes, not as an escape, and the quotes inside the
    // notes are escaped.
    EXPECT_EQ(column("SELECT specialties_json || '|' || certificate_files || '|' || evaluation_files || '|' || "
                     "video_files FROM annual_certifications"),
              std::vector<std::string>{
                  R"([{"specialty":"Tracking","result":"Pass","score":null,"notes":null},)"
                  R"({"specialty":"Detection","result":"Pass","score":"97","notes":"Clean \"finds\""}]|)"
                  "[{\"path\":\"" + copy + "\",\"name\":\"2024 \xC3\xA9.pdf\"}]|[]|[]"});
    // quote() turns NULL into the text NULL, so two absent values give "NULLNULL". Joined without
    // it they would give a plain NULL and tell nothing about which column was empty.
    EXPECT_EQ(column("SELECT quote(expiration_date) || quote(issuing_agency) FROM annual_certifications"),
              std::vector<std::string>{"NULLNULL"});
    EXPECT_EQ(listed_json(), json::to_compact(records::to_json(cert)) + "\n");

    request.specialties.clear();
    AnnualCertification empty = create(request);
    EXPECT_EQ(column("SELECT specialties_json FROM annual_certifications WHERE id = ?1", {empty.id}),
              std::vector<std::string>{"[]"});
}

// The records are created in the order 2023-05, 2024-06, 2024-05, so neither the order of creation
// nor its reverse matches the expected order by date.
TEST_F(AnnualCertificationsTest, ListsOneTeamOrAllNewestCertDateFirst) {
    create(cert_request("team-a", "2023-05-01"));
    create(cert_request("team-b", "2024-06-01"));
    create(cert_request("team-a", "2024-05-01"));
    const auto dates = [&](const std::optional<std::string>& team) {
        auto listed = get_annual_certifications(*state, token, team);
        std::string text;
        for (const auto& cert : *listed) text += cert.cert_date + "/" + cert.team_id + " ";
        return text;
    };
    EXPECT_EQ(dates(std::nullopt), "2024-06-01/team-b 2024-05-01/team-a 2023-05-01/team-a ");
    EXPECT_EQ(dates(std::string("team-a")), "2024-05-01/team-a 2023-05-01/team-a ");
    // An empty string is a team filter that matches nothing. Only an absent filter means all
    // teams.
    EXPECT_EQ(dates(std::string("")), "");
    EXPECT_EQ(outcome(create_annual_certification(*state, token, cert_request("no-team"))),
              "Database error: FOREIGN KEY constraint failed");
    // Deleting a team takes its certifications out of the list, and the other team's stay.
    run("DELETE FROM teams WHERE id = 'team-a'");
    EXPECT_EQ(dates(std::nullopt), "2024-06-01/team-b ");
}

// Damage in one list empties that list alone. The row is still listed, with its id, its notes and
// its other list.
TEST_F(AnnualCertificationsTest, DamagedListColumnsReadAsEmptyListsAndHideNothingElse) {
    AnnualCertification cert = create(cert_request("team-a"));
    // Each case pairs the two stored texts with the lists they must read as. One bad element
    // empties the whole list: a specialty without its result, or a number in place of a file. A
    // lone object and text after the closing bracket do so too. Spaces around the array, unknown
    // keys and another key order are accepted, and a missing score or notes reads as null.
    const struct {
        const char* specialties;
        const char* videos;  // nullptr for NULL
        const char* expected_specialties;
        const char* expected_videos;
    } cases[] = {
        {"not json", nullptr, "[]", "[]"},
        {R"([{"specialty":"Tracking"}])", "", "[]", "[]"},
        // A file record without its name names its file, as every reader of the list reads it.
        {R"({"specialty":"Tracking","result":"Pass"})", "[{\"path\":\"a\"}]", "[]", R"([{"path":"a","name":"a"}])"},
        {R"([{"specialty":"T","result":"P"}] x)", "[1]", "[]", "[]"},
        {R"( [{"specialty":"T","result":"P","extra":{"a":[1]},"score":"9"}] )", R"([{"name":"n","path":"p","size":3}])",
         R"([{"specialty":"T","result":"P","score":"9","notes":null}])", R"([{"path":"p","name":"n"}])"},
    };
    for (const auto& c : cases) {
        // A null pointer is bound as SQL NULL, which is a case apart from the empty string of the
        // second row. No WHERE is needed, as the table holds a single row.
        run("UPDATE annual_certifications SET specialties_json = ?1, video_files = ?2, overall_notes = 'kept'",
            {c.specialties, c.videos ? SqlValue(c.videos) : SqlValue(nullptr)});
        auto listed = get_annual_certifications(*state, token, std::nullopt);
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_EQ(listed->size(), 1u);
        // Writing the record out again brings the lists into one form, so the video stored as
        // name, path, size is expected back as path, name.
        const json::Value written = records::to_json((*listed)[0]);
        EXPECT_EQ(json::to_compact(*written.find("specialties")), c.expected_specialties) << c.specialties;
        EXPECT_EQ(json::to_compact(*written.find("video_files")), c.expected_videos) << c.specialties;
        EXPECT_EQ((*listed)[0].overall_notes, "kept");
        EXPECT_EQ((*listed)[0].id, cert.id);
    }
    // A required text of another kind fails the row.
    run("UPDATE annual_certifications SET cert_year = X'01'");
    // SQLite keeps a blob as a blob even in a text column. The call answers with the error and
    // does not skip the row.
    EXPECT_EQ(listed_json(), "Invalid column type Blob at index: 2, name: cert_year");
}

TEST_F(AnnualCertificationsTest, UpdateReplacesEveryFieldAndKeepsCreatorAndCreation) {
    auto request = cert_request("team-a");
    // The agency and the evaluation file are set here because the replacement leaves both out.
    // They must then be cleared, not kept from the old row.
    request.issuing_agency = "NAPWDA";
    request.evaluation_files = {CertFile{picked("e.pdf"), "e.pdf"}};
    AnnualCertification cert = create(request);
    // Puts a known value in the column, so the later check sees the new stamp without waiting for
    // the clock to move on.
    run("UPDATE annual_certifications SET updated_at = 'earlier'");

    auto replacement = cert_request("team-b", "2025-01-02");
    replacement.specialties = {};
    auto updated = update_annual_certification(*state, token, cert.id, replacement);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->team_id, "team-b");
    EXPECT_EQ(updated->cert_year, "2025");
    EXPECT_EQ(updated->issuing_agency, std::nullopt);
    EXPECT_TRUE(updated->specialties.empty());
    EXPECT_TRUE(updated->evaluation_files.empty());
    EXPECT_EQ(updated->created_by, user.id);
    EXPECT_EQ(updated->created_at, cert.created_at);
    EXPECT_NE(updated->updated_at, "earlier");
    EXPECT_EQ(column("SELECT evaluation_files || specialties_json FROM annual_certifications"),
              std::vector<std::string>{"[][]"});

    EXPECT_EQ(outcome(update_annual_certification(*state, token, cert.id, cert_request("no-team"))),
              "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(outcome(update_annual_certification(*state, token, "missing", replacement)), "Certification not found");
    // Deleting is repeatable: the second call finds no row and still answers ok, while an update
    // of the same id is refused.
    EXPECT_EQ(outcome(delete_annual_certification(*state, token, cert.id)), "ok");
    EXPECT_EQ(outcome(delete_annual_certification(*state, token, cert.id)), "ok");
    EXPECT_EQ(outcome(update_annual_certification(*state, token, cert.id, replacement)), "Certification not found");
    EXPECT_EQ(listed_json(), "");
}

// Follows picked files through a create, an edit that adds one more, and a second record that
// names a copy of the first.
TEST_F(AnnualCertificationsTest, PickedFilesBecomeTheRecordsOwnCopiesUnderTheirPickedNames) {
    const std::string certificate = picked("Certificate 2026.pdf", "%PDF-1.4 certificate");
    const std::string video = picked("Search.mp4", "video bytes");
    auto request = cert_request("team-a");
    request.certificate_files = {CertFile{certificate, "Certificate 2026.pdf"}};
    request.video_files = {CertFile{video, "Search.mp4"}};
    ::umask(0);  // the copies' modes come from the program, not from a kind umask
    AnnualCertification cert = create(request);
    ::umask(022);
    const fs::path folder = folder_of(cert.id);
    const struct {
        // A reference into cert, so cert must outlive this table.
        const std::vector<CertFile>& files;
        std::string name;
        std::string bytes;
    } kept[] = {{cert.certificate_files, "Certificate 2026.pdf", "%PDF-1.4 certificate"},
                {cert.video_files, "Search.mp4", "video bytes"}};
    for (const auto& k : kept) {
        ASSERT_EQ(k.files.size(), 1u) << k.name;
        const fs::path path = k.files[0].path;
        EXPECT_EQ(path, folder / k.name);
        EXPECT_EQ(k.files[0].name, k.name);
        EXPECT_EQ(read_file(path), k.bytes);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type and keeps the permission and special bits. With a umask of
        // 0, a file created with the common 0666 would show 0666 here, so 0600 can only come from
        // the code that makes the copy.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
    }
    struct stat folder_info {};
    ASSERT_EQ(::stat(folder.c_str(), &folder_info), 0);
    EXPECT_EQ(folder_info.st_mode & 07777, 0700u);
    // The row names the copies, and the originals are the user's to move.
    EXPECT_EQ(listed_json(), json::to_compact(records::to_json(cert)) + "\n");
    // With the original gone, the edit below can succeed only if it relies on the stored copy.
    fs::remove(certificate);

    // An edit sends the stored lists back: nothing is copied again. A second
    // file of the same name gets a name of its own beside the first.
    auto edit = request;
    // The request still holds the original paths, so the lists are taken from the created record,
    // whose paths lie in the store.
    edit.certificate_files = cert.certificate_files;
    edit.video_files = cert.video_files;
    edit.evaluation_files = {CertFile{picked("other/Certificate 2026.pdf", "second"), "Certificate 2026.pdf"}};
    auto updated = update_annual_certification(*state, token, cert.id, edit);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->certificate_files, cert.certificate_files);
    EXPECT_EQ(updated->video_files, cert.video_files);
    ASSERT_EQ(updated->evaluation_files.size(), 1u);
    // The three lists share the record's one folder, so names must be unique across lists. The
    // number goes into the name on disk, while the record keeps the name the user picked.
    EXPECT_EQ(fs::path(updated->evaluation_files[0].path), folder / "Certificate 2026 (2).pdf");
    EXPECT_EQ(updated->evaluation_files[0].name, "Certificate 2026.pdf");
    EXPECT_EQ(read_file(updated->evaluation_files[0].path), "second");
    std::size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(folder)) copies += entry.is_regular_file() ? 1 : 0;
    // The certificate, the video and the added evaluation file make three. Copying the returned
    // lists again would have made more.
    EXPECT_EQ(copies, 3u);

    // A file of the store (another record's copy) is named as it is.
    auto other = cert_request("team-b");
    other.certificate_files = cert.video_files;
    AnnualCertification second = create(other);
    EXPECT_EQ(second.certificate_files, cert.video_files);
    // No file was copied for this record, so it has no folder of its own. Both records now name
    // the same copy.
    EXPECT_FALSE(fs::exists(folder_of(second.id)));
}

TEST_F(AnnualCertificationsTest, AFileThatCannotBeTakenLeavesNoRowAndNoCopy) {
    const std::string good = picked("Good.pdf");
    fs::create_directories(dir / "originals" / "a folder");
    // A plain open of a pipe for reading waits until something writes to it, so the kind of file
    // has to be settled without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo((dir / "originals" / "pipe").c_str(), 0600), 0);
    // The limit is lowered to 1000 bytes so that a file of 1001, one byte over, is enough to be
    // refused.
    run("INSERT INTO app_settings (key, value) VALUES (?1, '1000')", {file_store::size_limit_setting_key});
    const std::string large = picked("Large.mp4", std::string(1001, 'v'));
    // The first path holds a NUL byte followed by more text. As a C string it would end there and
    // name the good file, so the check has to look at the whole string. /proc/self/environ reports
    // itself as a regular file, which is why it needs a refusal of its own beside the one for
    // /dev/zero.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {good + std::string(1, '\0') + ".html", "Invalid file path: it holds a control character"},
        {good + "\n", "Invalid file path: it holds a control character"},
        {(dir / "originals" / "missing.pdf").string(), "Source file does not exist"},
        {(dir / "originals" / "a folder").string(), "Source is not a regular file"},
        {(dir / "originals" / "pipe").string(), "Source is not a regular file"},
        {"/dev/zero", "Source is not a regular file"},
        {"/proc/self/environ", "Source is a system file, not a file of yours"},
        {large, "Source file is larger than the limit of 1000 bytes"},
    };
    // This record has no files, so any folder found under its id later would come from a failed
    // update.
    auto existing = create(cert_request("team-a"));
    for (const auto& c : cases) {
        // The good file comes first, so its copy is made before the refusal.
        auto request = cert_request("team-b");
        request.certificate_files = {CertFile{good, "Good.pdf"}};
        request.video_files = {CertFile{c.path, "x"}};
        auto made = create_annual_certification(*state, token, request);
        EXPECT_EQ(outcome(made), c.error) << c.path;
        auto updated = update_annual_certification(*state, token, existing.id, request);
        EXPECT_EQ(outcome(updated), c.error) << c.path;
    }
    // One row is left, with its team and empty lists: no create added a row, and no update changed
    // even the team.
    EXPECT_EQ(column("SELECT team_id || certificate_files || video_files FROM annual_certifications"),
              std::vector<std::string>{"team-a[][]"});
    EXPECT_FALSE(fs::exists(dir / "halvern_files" / annual_certification_files_folder / existing.id));
    std::error_code ec;
    // is_empty fails and sets the error code when the folder does not exist, so both a missing and
    // an empty folder pass.
    EXPECT_TRUE(fs::is_empty(dir / "halvern_files" / annual_certification_files_folder, ec) || ec);

    // A row write that fails takes its copies with it.
    auto no_team = cert_request("no-team");
    no_team.certificate_files = {CertFile{good, "Good.pdf"}};
    EXPECT_EQ(outcome(create_annual_certification(*state, token, no_team)),
              "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(outcome(update_annual_certification(*state, token, existing.id, no_team)),
              "Database error: FOREIGN KEY constraint failed");
    // The request names a missing team as well, yet the missing record is the error that is
    // reported.
    EXPECT_EQ(outcome(update_annual_certification(*state, token, "missing", no_team)), "Certification not found");
    EXPECT_TRUE(fs::is_empty(dir / "halvern_files" / annual_certification_files_folder, ec) || ec);
}

TEST_F(AnnualCertificationsTest, OldRowsKeepTheirPathsAStartKeepsEveryCopyAndADeleteTakesOnlyItsOwn) {
    // A row of an earlier version names the user's own file: it stays so,
    // also through an edit that sends it back.
    run("INSERT INTO annual_certifications (id, team_id, cert_year, cert_date, specialties_json, certificate_files, "
        "created_by, created_at, updated_at) VALUES ('old', 'team-a', '2023', '2023-01-01', '[]', "
        "'[{\"path\":\"C:\\\\certs\\\\gone.pdf\",\"name\":\"gone.pdf\"}]', ?1, 'c', 'u')",
        {user.id});
    auto edit = cert_request("team-a");
    // The doubled escapes in the SQL above come down to this same path once C++ and JSON have read
    // them. No such file exists here, so a newly picked file with this path would be refused; it
    // passes because the row already names it.
    edit.certificate_files = {CertFile{"C:\\certs\\gone.pdf", "gone.pdf"}};
    auto updated = update_annual_certification(*state, token, "old", edit);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->certificate_files, edit.certificate_files);

    auto request = cert_request("team-a");
    request.certificate_files = {CertFile{picked("Kept.pdf"), "Kept.pdf"}};
    AnnualCertification cert = create(request);
    // Lies in the folder of a living record but is named by no row, unlike the file below, whose
    // whole folder belongs to no record.
    const fs::path orphan_of_row = folder_of(cert.id) / "Dropped.pdf";
    write_file(orphan_of_row, "no row names it");
    const fs::path deleted_record = dir / "halvern_files" / annual_certification_files_folder / "deleted" / "x.pdf";
    fs::create_directories(deleted_record.parent_path());
    write_file(deleted_record, "its record is gone");
    // A start removes none of the copies no row names.
    Store store({}, dir / "app-data");
    commands::declare_stored_sections(store);
    // Both passes of a start are run, the one that works on the database and the one that tidies,
    // so a removal by either would show in the checks below.
    with_db([&](Database& db) { store.tighten_modes_once(db); });
    store.tidy_at_start();
    EXPECT_TRUE(fs::exists(cert.certificate_files[0].path));
    EXPECT_TRUE(fs::exists(orphan_of_row));
    EXPECT_TRUE(fs::exists(deleted_record));

    // Deleting the record takes the copy its row named, and nothing else.
    ASSERT_TRUE(delete_annual_certification(*state, token, cert.id));
    EXPECT_FALSE(fs::exists(cert.certificate_files[0].path));
    // This file shares the folder with the deleted copy, so the delete must work from the row's
    // list and not remove the folder as a whole.
    EXPECT_TRUE(fs::exists(orphan_of_row));
    EXPECT_TRUE(fs::exists(deleted_record));
}

// The token "guess" belongs to no session. The id "x" does not exist either, so the answers also
// show that the session is checked first: otherwise the update would say the certification was not
// found and the delete would say ok.
TEST_F(AnnualCertificationsTest, EveryCommandChecksTheSessionAndThePoisonedLock) {
    const std::string unauthorized = "Unauthorized: SQLite error: Query returned no rows";
    EXPECT_EQ(outcome(get_annual_certifications(*state, "guess", std::nullopt)), unauthorized);
    EXPECT_EQ(outcome(create_annual_certification(*state, "guess", cert_request("team-a"))), unauthorized);
    EXPECT_EQ(outcome(update_annual_certification(*state, "guess", "x", cert_request("team-a"))), unauthorized);
    EXPECT_EQ(outcome(delete_annual_certification(*state, "guess", "x")), unauthorized);
    // Comes last, because a command that takes the lock afterwards fails. The token used next is a
    // valid one, so the error can only come from the lock.
    poison();
    EXPECT_EQ(outcome(get_annual_certifications(*state, token, std::nullopt)),
              "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace halvern
