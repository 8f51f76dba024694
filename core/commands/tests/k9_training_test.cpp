// K9 training logs: the joined lists, updates that clear optional fields but
// keep the file lists, and attachments copied into the file store.
#include "commands/k9_training.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;
namespace fs = std::filesystem;

// This is the form the commands give a lookup that found nothing. The row reader reports the same
// failure without the "Database error: " prefix.
const std::string no_rows = "Database error: Query returned no rows";

// Fills in a team, a date, two types and a rating and leaves the other optional fields unset. The
// update test relies on that: a fresh request carries no notes or trainer, so both must be
// cleared.
K9TrainingLogRequest log_request(const std::string& team_id, const std::string& date = "2024-03-01") {
    K9TrainingLogRequest request;
    request.team_id = team_id;
    request.training_date = date;
    request.training_types = {"Tracking", "Article search"};
    request.performance_rating = "Pass";
    return request;
}

// Gives each test a signed-in user, two teams and one training site, with the working folder moved
// to dir. The helpers split in two: create and attach go through the commands, while stored_list
// reads the table directly, so a test can compare what a command reports with what was written.
class K9TrainingTest : public CommandTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the lines below already use its dir and its
        // database.
        CommandTest::SetUp();
        // The file store lives below the working folder.
        previous_dir = fs::current_path();
        // The paths kept in a log begin with "./halvern_files", so they resolve below dir only
        // while it is the working folder.
        fs::current_path(dir.path());
        user = add_user("fran", UserRole::Fundraiser);
        token = session_of(user);
        // Logs refer to teams by foreign key, so a log can be created only for these two ids. Two
        // are needed to show filtering and moving a log to another team.
        for (const char* id : {"team-a", "team-b"})
            run("INSERT INTO teams (id, handler_name, k9_name, created_at, updated_at) VALUES (?1, 'H', 'K', 'c', 'u')",
                {id});
        // The single site a request may name; any other id, the empty text included, fails the
        // foreign key.
        run("INSERT INTO training_sites (id, site_name, address, training_types, created_at, updated_at) "
            "VALUES ('site-1', 'Yard', 'Main St', '[]', 'c', 'u')");
    }
    // The working folder belongs to the whole process, so it is put back for later tests. TearDown
    // runs before the fixture's members are destroyed, so the process has left dir by then.
    void TearDown() override { fs::current_path(previous_dir); }

    // A failed create is recorded but does not stop the test: it goes on with a default log, and
    // later checks then fail on that log's values.
    K9TrainingLog create(const K9TrainingLogRequest& request) {
        auto log = create_k9_training_log(*state, token, request);
        EXPECT_TRUE(log) << log.error();
        return log ? *log : K9TrainingLog{};
    }

    // The temporary stream closes at the end of its statement, so the content is on disk before
    // the path is returned. The same name written twice replaces the earlier content. The photo
    // and video tests use the default PDF text too, so attaching does not depend on the content
    // matching the type.
    fs::path source_file(const std::string& name, const std::string& content = "%PDF-1.4 test") {
        fs::create_directories(dir.path() / "picked");
        fs::path path = dir.path() / "picked" / name;
        std::ofstream(path) << content;
        return path;
    }

    // Reduces the result to one text, "ok" or the error, so that a table of cases can compare it
    // directly. The returned log is dropped; tests read the row again instead.
    std::string attach(const std::string& id, const fs::path& path, const std::string& type) {
        auto log = attach_k9_training_document(*state, token, id, path.string(), type);
        return log ? "ok" : log.error();
    }

    // The marker '<null>' carries an SQL NULL through a helper that returns texts. A missing row
    // gives nullopt as well, so callers must know that the log exists. The column name is spliced
    // in because SQL parameters can stand for values but not for names.
    std::optional<std::string> stored_list(const std::string& id, const char* column_name) {
        auto values = column(std::string("SELECT coalesce(") + column_name + ", '<null>') FROM k9_training_logs WHERE id = ?1", {id});
        if (values.empty() || values[0] == "<null>") return std::nullopt;
        return values[0];
    }

    fs::path previous_dir;
    records::User user;
    std::string token;
};

TEST_F(K9TrainingTest, CreatedLogsJoinTheirTypesAndStartWithoutFiles) {
    auto request = log_request("team-a");
    // A negative duration is accepted and comes back as -10; the command sets no lower limit.
    request.duration_minutes = -10;
    request.training_site_id = "site-1";
    K9TrainingLog log = create(request);
    EXPECT_EQ(log.training_types, "Tracking,Article search");
    EXPECT_EQ(log.created_by, user.id);
    EXPECT_EQ(log.created_at, log.updated_at);
    EXPECT_FALSE(log.document_files || log.photo_files || log.video_files || log.imported_from);
    EXPECT_EQ(log.duration_minutes, -10);

    // An empty list of types joins to an empty text, while an unset optional field becomes NULL.
    // SQL quote() keeps the two apart: it prints '' for the first and NULL for the others.
    request.training_types = {};
    request.training_site_id.reset();
    request.duration_minutes.reset();
    K9TrainingLog bare = create(request);
    EXPECT_EQ(bare.training_types, "");
    EXPECT_EQ(column("SELECT quote(training_types) || quote(training_site_id) || quote(duration_minutes) || "
                     "quote(notes) || quote(document_files) FROM k9_training_logs WHERE id = ?1",
                     {bare.id}),
              std::vector<std::string>{"''NULLNULLNULLNULL"});

    auto listed = get_k9_training_logs(*state, token, std::nullopt);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    // Both logs have the same training date, so their order is not assumed and the right one is
    // picked by id. Comparing the whole JSON covers each field it holds, so the list and the
    // create command must agree on all of them.
    EXPECT_EQ(json::to_compact(records::to_json((*listed)[0].id == log.id ? (*listed)[0] : (*listed)[1])),
              json::to_compact(records::to_json(log)));
}

TEST_F(K9TrainingTest, ListsAllLogsOrOneTeamsNewestFirst) {
    // The creation order differs from the date order, so the expected text can come only from
    // sorting by training date and not from the order of insertion.
    create(log_request("team-a", "2024-02-28"));
    create(log_request("team-b", "2024-03-05"));
    create(log_request("team-a", "2024-03-01"));
    // Turns a list into one text, for example "2024-03-05/team-b ", so that one comparison checks
    // content, order and length. An error takes the place of the text.
    const auto dates = [&](const std::optional<std::string>& team) {
        std::string text;
        auto logs = get_k9_training_logs(*state, token, team);
        if (!logs) return logs.error();
        for (const auto& log : *logs) text += log.training_date + "/" + log.team_id + " ";
        return text;
    };
    EXPECT_EQ(dates(std::nullopt), "2024-03-05/team-b 2024-03-01/team-a 2024-02-28/team-a ");
    EXPECT_EQ(dates(std::string("team-a")), "2024-03-01/team-a 2024-02-28/team-a ");
    // An empty team id is still a filter and matches nothing; only nullopt means all teams.
    EXPECT_EQ(dates(std::string("")), "");
    EXPECT_EQ(dates(std::string("unknown")), "");

    // SQLite keeps a text in this column when it cannot turn it into a number. One unreadable row
    // fails the whole list instead of being skipped.
    run("UPDATE k9_training_logs SET duration_minutes = 'long' WHERE training_date = '2024-02-28'");
    EXPECT_EQ(dates(std::nullopt), "Database error: Invalid column type Text at index: 12, name: duration_minutes");
}

TEST_F(K9TrainingTest, ForeignKeysRefuseUnknownTeamsAndSites) {
    auto unknown_team = log_request("no-team");
    auto unknown_site = log_request("team-a");
    // The empty text counts as a site id that is set, so it is checked against training_sites and
    // refused. An unset site is stored as NULL, which a foreign key lets pass.
    unknown_site.training_site_id = "";
    for (const auto& request : {unknown_team, unknown_site})
        EXPECT_EQ(outcome(create_k9_training_log(*state, token, request)),
                  "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM k9_training_logs"), std::vector<std::string>{"0"});

    K9TrainingLog log = create(log_request("team-a"));
    EXPECT_EQ(outcome(update_k9_training_log(*state, token, log.id, unknown_team)),
              "Database error: FOREIGN KEY constraint failed");
}

TEST_F(K9TrainingTest, UpdateReplacesTheDescriptionButKeepsFilesCreatorAndCreation) {
    auto request = log_request("team-a");
    request.notes = "Windy";
    request.trainer_name = "Ida";
    K9TrainingLog log = create(request);
    ASSERT_EQ(attach(log.id, source_file("a.pdf"), "document"), "ok");
    // Kept as stored before the update, so the later comparison shows that the list was carried
    // over unchanged.
    const std::string documents = *stored_list(log.id, "document_files");
    const records::User someone = add_user("someone");
    // Both values are set to something the update would not write itself. A creator other than the
    // signed-in user shows whether created_by is overwritten, and 'earlier' shows a new updated_at
    // without depending on the clock.
    run("UPDATE k9_training_logs SET updated_at = 'earlier', created_by = ?2 WHERE id = ?1", {log.id, someone.id});

    auto changed = log_request("team-b", "2024-04-02");
    changed.training_types = {"Bite work"};
    auto updated = update_k9_training_log(*state, token, log.id, changed);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->team_id, "team-b");
    EXPECT_EQ(updated->training_types, "Bite work");
    // The request replaces the whole description: a field it leaves unset is cleared, not kept
    // from the old row.
    EXPECT_EQ(updated->notes, std::nullopt);
    EXPECT_EQ(updated->trainer_name, std::nullopt);
    EXPECT_EQ(updated->document_files, documents);
    EXPECT_EQ(updated->created_by, someone.id);
    EXPECT_EQ(updated->created_at, log.created_at);
    EXPECT_NE(updated->updated_at, "earlier");

    // Updating an unknown id is an error, while deleting one succeeds.
    EXPECT_EQ(outcome(update_k9_training_log(*state, token, "missing", changed)), no_rows);
}

TEST_F(K9TrainingTest, DeleteIsQuietForUnknownIdsAndTeamsTakeTheirLogsAlong) {
    K9TrainingLog kept = create(log_request("team-b"));
    K9TrainingLog gone = create(log_request("team-a"));
    EXPECT_EQ(outcome(delete_k9_training_log(*state, token, gone.id)), "ok");
    EXPECT_EQ(outcome(delete_k9_training_log(*state, token, gone.id)), "ok");
    EXPECT_EQ(outcome(update_k9_training_log(*state, token, gone.id, log_request("team-a"))), no_rows);

    auto at_site = log_request("team-b");
    at_site.training_site_id = "site-1";
    create(at_site);
    // A site in use cannot be deleted, whereas deleting a team removes its logs. The ASSERT inside
    // the lambda leaves the lambda only, not the test.
    with_db([](Database& db) {
        auto deleted = execute_statement(db, "DELETE FROM training_sites WHERE id = 'site-1'");
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().text(), "FOREIGN KEY constraint failed");
    });
    run("DELETE FROM teams WHERE id = 'team-b'");
    // The team-a log was deleted above, so zero means that both team-b logs went with their team,
    // the one with a site included.
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM k9_training_logs"), std::vector<std::string>{"0"});
    (void)kept;
}

TEST_F(K9TrainingTest, AttachingCopiesTheFileIntoTheStoreAndAppendsItsPath) {
    K9TrainingLog log = create(log_request("team-a"));
    // The differing contents show which source ended up in which copy. The file a is attached
    // twice below to force a name clash, and "scan.PDF" shows that the case of the extension is
    // kept.
    const fs::path a = source_file("a.pdf", "first"), b = source_file("scan.PDF", "second");
    ASSERT_EQ(attach(log.id, a, "document"), "ok");
    ASSERT_EQ(attach(log.id, b, "document"), "ok");
    ASSERT_EQ(attach(log.id, a, "document"), "ok");

    // Relative to the store, under the picked name, made unique in the log's folder.
    const std::string folder = "./halvern_files/trainings/" + log.id + "/";
    std::vector<std::string> paths;
    std::stringstream list(*stored_list(log.id, "document_files"));
    // The stored list is split at commas, so the three attachments give three paths in the order
    // they were attached.
    for (std::string item; std::getline(list, item, ',');) paths.push_back(item);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], folder + "a.pdf");
    EXPECT_EQ(paths[1], folder + "scan.PDF");
    EXPECT_EQ(paths[2], folder + "a (2).pdf");
    std::ifstream copy(paths[1]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "second");
    // Only finished copies are in the folder, and the originals stay.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / folder), fs::directory_iterator()), 3);
    EXPECT_TRUE(fs::exists(a));

    // The other lists are untouched (still NULL), and each kind has its own.
    EXPECT_EQ(stored_list(log.id, "photo_files"), std::nullopt);
    ASSERT_EQ(attach(log.id, source_file("dog.jpg"), "photo"), "ok");
    ASSERT_EQ(attach(log.id, source_file("run.mp4"), "video"), "ok");
    // Reads the log through the shared select and row reader, so the new lists are checked in the
    // form the commands use.
    auto read = with_db([&](Database& db) {
        auto statement = prepare_statement(db, std::string(select_k9_training_logs) + " WHERE id = ?1");
        return query_k9_training_log_row(*statement, log.id);
    });
    ASSERT_TRUE(read);
    // A list with one entry has no comma, neither before nor after the path.
    EXPECT_EQ(read->photo_files->find(','), std::string::npos);
    EXPECT_EQ(read->photo_files->substr(read->photo_files->size() - 4), ".jpg");
    EXPECT_EQ(read->video_files->substr(read->video_files->size() - 4), ".mp4");
    EXPECT_NE(read->updated_at, log.updated_at);
}

TEST_F(K9TrainingTest, AttachingChecksTheLogThenTheTypeThenTheFileBeforeChangingAnything) {
    K9TrainingLog log = create(log_request("team-a"));
    const fs::path pdf = source_file("a.pdf");
    // A folder whose name looks like a document: it exists, so it passes the existence check and
    // must be caught as not being a regular file.
    fs::create_directories(dir.path() / "picked" / "folder.pdf");
    // Rows with two faults prove the order of the checks. A missing log with the type "Document"
    // reports the log, and an empty path with the type "bogus" reports the type. "Document" also
    // shows that types are compared with their case.
    const struct {
        std::string id;
        std::string path;
        std::string type;
        std::string expected;
    } cases[] = {
        {"missing", pdf.string(), "document", no_rows},
        {"missing", pdf.string(), "Document", no_rows},
        {log.id, pdf.string(), "Document", "Invalid file type"},
        {log.id, pdf.string(), "pdf", "Invalid file type"},
        {log.id, "", "bogus", "Invalid file type"},
        {log.id, "", "photo", "Source file does not exist"},
        {log.id, (dir.path() / "picked" / "nothing.pdf").string(), "document", "Source file does not exist"},
        {log.id, (dir.path() / "picked" / "folder.pdf").string(), "document", "Source is not a regular file"},
        {log.id, "/dev/null", "document", "Source is not a regular file"},
    };
    for (const auto& c : cases) EXPECT_EQ(attach(c.id, c.path, c.type), c.expected) << c.path << " " << c.type;
    // After all refusals both lists are still NULL and updated_at has not moved, so a refused
    // attachment does not touch the row.
    EXPECT_EQ(column("SELECT quote(document_files) || quote(photo_files) || updated_at FROM k9_training_logs"),
              std::vector<std::string>{"NULLNULL" + log.updated_at});
    // Not even the store's folder is created, which places the checks ahead of any work on disk.
    EXPECT_FALSE(fs::exists(dir.path() / "halvern_files"));
}

TEST_F(K9TrainingTest, ACopyTheLogCannotRecordIsRemoved) {
    K9TrainingLog log = create(log_request("team-a"));
    // A trigger refuses the update, as a full disk or a constraint would.
    run("CREATE TRIGGER refuse_list BEFORE UPDATE ON k9_training_logs BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
    // The file is copied before the row is updated, so a refused update leaves a copy that no log
    // names. The command has to remove it and still report the database's error.
    EXPECT_EQ(attach(log.id, source_file("a.pdf"), "document"), "Database error: refused by trigger");
    EXPECT_EQ(stored_list(log.id, "document_files"), std::nullopt);
    std::size_t left = 0;
    // The iterator throws if the store does not exist, so this test also needs the attachment to
    // have got as far as creating it. Folders may stay behind; only regular files are counted.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "halvern_files"))
        if (entry.is_regular_file()) ++left;
    EXPECT_EQ(left, 0u);
}

TEST_F(K9TrainingTest, TheRowReaderNamesTheFirstColumnThatDoesNotFit) {
    K9TrainingLog log = create(log_request("team-a"));
    // Returns the reader's own error text, without the prefix the commands add.
    const auto read = [&] {
        return with_db([&](Database& db) {
            auto statement = prepare_statement(db, std::string(select_k9_training_logs) + " WHERE id = ?1");
            auto row = query_k9_training_log_row(*statement, log.id);
            return row ? std::string("ok") : row.error().text();
        });
    };
    EXPECT_EQ(read(), "ok");
    // The value fits SQLite's 64-bit integers but is above 2147483647, the largest 32-bit one, so
    // it is stored and then refused on reading.
    run("UPDATE k9_training_logs SET duration_minutes = 3000000000 WHERE id = ?1", {log.id});
    EXPECT_EQ(read(), "Integer 3000000000 out of range at index 12");
    // Columns are read in position order: the earlier fault decides.
    run("UPDATE k9_training_logs SET training_types = X'00' WHERE id = ?1", {log.id});
    // SQLite does not convert a blob to the column's type. The duration is still out of range at
    // index 12, but index 4 is read first.
    EXPECT_EQ(read(), "Invalid column type Blob at index: 4, name: training_types");
    with_db([](Database& db) {
        auto statement = prepare_statement(db, std::string(select_k9_training_logs) + " WHERE id = ?1");
        EXPECT_EQ(query_k9_training_log_row(*statement, "nope").error().text(), "Query returned no rows");
    });
}

TEST_F(K9TrainingTest, EveryCommandChecksTheSessionAndThePoisonedLock) {
    const std::string unauthorized = "Unauthorized: SQLite error: Query returned no rows";
    EXPECT_EQ(outcome(get_k9_training_logs(*state, "guess", std::nullopt)), unauthorized);
    EXPECT_EQ(outcome(create_k9_training_log(*state, "guess", log_request("team-a"))), unauthorized);
    // No log has the id "x", yet the answer is Unauthorized and not a missing row: the session is
    // checked before the log is looked up.
    EXPECT_EQ(outcome(update_k9_training_log(*state, "guess", "x", log_request("team-a"))), unauthorized);
    EXPECT_EQ(outcome(delete_k9_training_log(*state, "guess", "x")), unauthorized);
    EXPECT_EQ(outcome(attach_k9_training_document(*state, "guess", "x", "", "document")), unauthorized);
    // Done last, because a command then fails on the lock even with a valid token.
    poison();
    EXPECT_EQ(outcome(delete_k9_training_log(*state, token, "x")), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace halvern
