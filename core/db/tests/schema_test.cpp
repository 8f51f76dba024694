/*
 * Checks what create_schema leaves in new, old and conflicting database files, and how the
 * finished tables enforce their keys, checks and defaults. Tests of create_schema call it directly
 * on the file that SetUp opened, so that they see its result before a migration runs. The two
 * constraint tests start from create_current(), which adds the migrations, then insert rows with
 * parents before children, because foreign keys are enforced. Expected refusals are compared by
 * their SQLite message.
 */
#include "db/schema.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "db/migrations.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;

class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override { db = open_db(dir / "handler.db"); }

    // A new file with the whole schema at the current version.
    void create_current() {
        // ASSERT works here because the helper returns void, but a failure leaves just this
        // helper, not the test that called it.
        ASSERT_TRUE(create_schema(db));
        // Keeps the migration messages in a capture for the length of the call; nothing reads
        // them.
        LogCapture log;
        ASSERT_TRUE(run_migrations(db));
    }

    // Returns the message of a statement that is expected to fail. If it works after all, the word
    // "succeeded" makes the comparison fail with a readable reason. These texts carry no "SQLite
    // error: " prefix, unlike those that create_schema returns.
    std::string error_of(const std::string& sql) {
        auto done = execute_statement(db, sql);
        return done ? "succeeded" : done.error().text();
    }

    // Reads the first column of the result as an integer, so it also serves for plain values such
    // as quantity. The result is dereferenced unchecked: the query must be valid and yield a row.
    std::int64_t count(const std::string& sql) { return *row_count(db, sql); }

    TempDir dir;
    Database db;
};

TEST_F(SchemaTest, ANewFileReceivesEveryTableAndIndexAtVersionZero) {
    ASSERT_TRUE(create_schema(db));
    // The 28 names are compared in sorted order, in which an underscore comes before a letter:
    // fundraiser_tasks precedes fundraisers, and task_files precedes tasks. k9_training_logs and
    // offenses are absent because migrations 2 and 6 create them.
    const std::vector<std::string> tables = {
        "activity_media", "annual_certifications", "app_settings", "certifications", "contacts",
        "deployments", "detections", "donors", "fundraiser_costs", "fundraiser_donations",
        "fundraiser_files", "fundraiser_tasks", "fundraisers", "fundraising_events", "handler_activities",
        "handler_protections", "linked_reports", "patrol_searches", "reports", "sessions",
        "task_files", "tasks", "team_files", "teams", "tracks",
        "training_logs", "training_sites", "users"};
    EXPECT_EQ(table_names(db), tables);
    const std::vector<std::string> indexes = {
        "idx_activity_media_activity", "idx_certifications_expiration", "idx_certifications_handler",
        "idx_deployments_date", "idx_deployments_handler", "idx_detections_date", "idx_detections_month",
        "idx_detections_team_month", "idx_fundraiser_costs_fundraiser",
        "idx_fundraiser_donations_fundraiser", "idx_fundraiser_files_fundraiser", "idx_fundraiser_tasks_fundraiser",
        "idx_handler_activities_date", "idx_handler_activities_month", "idx_handler_activities_team_month",
        "idx_handler_protections_date", "idx_handler_protections_month", "idx_handler_protections_team_month", "idx_patrol_searches_date", "idx_patrol_searches_month",
        "idx_patrol_searches_team_month", "idx_reports_handler", "idx_tasks_assigned",
        "idx_tracks_date", "idx_tracks_month", "idx_tracks_team_month", "idx_training_handler"};
    EXPECT_EQ(index_names(db), indexes);
    // The schema step leaves the version at 0 even though its tables already have the newer
    // columns, so the migrations still run on a new file and find most of their work done.
    EXPECT_EQ(user_version(db), 0);
    EXPECT_EQ(column_names(db, "linked_reports").back(), "training_logs_json");
    // In a new file email stands before created_at, whereas migration 3 puts it last in an old
    // one. Code that reads users must therefore go by column name, not by position.
    EXPECT_EQ(column_names(db, "users"),
              (std::vector<std::string>{"id", "username", "password_hash", "full_name", "role", "badge_number",
                                        "k9_name", "k9_breed", "k9_certification", "email", "created_at",
                                        "is_active"}));
    // Counts cannot be negative, so a sum of 0 proves that both tables are empty.
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts") + count("SELECT COUNT(*) FROM fundraising_events"), 0);
}

TEST_F(SchemaTest, ASecondRunLeavesTheFileAsTheFirstMadeIt) {
    ASSERT_TRUE(create_schema(db));
    auto first = schema_dump(db);
    ASSERT_TRUE(create_schema(db));
    EXPECT_EQ(schema_dump(db), first);
}

// training_logs_json is the one column checked here that create_schema adds to an existing table
// by itself, without a numbered migration. Rows already there, such as l1, read NULL in it.
TEST_F(SchemaTest, AnOlderFileKeepsItsTablesButGainsTheLinkedReportsColumn) {
    exec_script(db, read_fixture("schema_v0.sql"));
    ASSERT_TRUE(create_schema(db));
    EXPECT_EQ(column_names(db, "linked_reports").back(), "training_logs_json");
    EXPECT_EQ(*query_text(db, "SELECT ifnull(training_logs_json, 'null') FROM linked_reports WHERE id = ?1", "l1"),
              "null");
    auto users = column_names(db, "users");
    EXPECT_EQ(std::count(users.begin(), users.end(), "email"), 0);  // migration 3 adds it
}

TEST_F(SchemaTest, ATableOfTheSameNameWithOtherColumnsStopsTheStep) {
    // The table exists, so its CREATE TABLE IF NOT EXISTS is skipped without comparing columns.
    // The mismatch surfaces later, when the index needs handler_id.
    exec(db, "CREATE TABLE reports (id TEXT PRIMARY KEY)");
    auto done = create_schema(db);
    ASSERT_FALSE(done);
    // The offset counts from 0 within the failing statement: 50 characters run up to and including
    // "ON ", then "reports(" takes 8, so handler_id starts at 58.
    EXPECT_EQ(done.error().text(), "SQLite error: no such column: handler_id in CREATE INDEX IF NOT EXISTS idx_reports_handler "
              "ON reports(handler_id) at offset 58");
    // The schema is one transaction, but what ran before the failing
    // statement is committed, as it would be statement by statement.
    EXPECT_TRUE(db.in_autocommit());
    Database other = open_db(dir / "handler.db");
    // The 28 are the 27 tables just created plus the one made by hand. No index exists yet, which
    // shows that the tables are created before the indexes and that idx_reports_handler is the
    // first of those.
    EXPECT_EQ(table_names(other).size(), 28u);
    EXPECT_EQ(index_names(other), std::vector<std::string>{});
}

TEST_F(SchemaTest, ANewFileGetsItsSchemaInOneCommit) {
    // Attached before create_schema, so a commit per statement would show up as a count far above
    // 1.
    CommitCounter counter(db);
    ASSERT_TRUE(create_schema(db));
    EXPECT_EQ(counter.commits(), 1);
}

TEST_F(SchemaTest, DeletingAnAccountCascadesAsDeclared) {
    create_current();
    const char* now = "2024-01-01T00:00:00+00:00";
    exec(db, "INSERT INTO users (id, username, password_hash, full_name, role, created_at) VALUES "
             "('u1', 'a', 'h', 'A', 'handler', ?1), ('u2', 'b', 'h', 'B', 'supervisor', ?1)", {now});
    // Without a column list the values must match the table's columns in number and order, so a
    // column added to sessions breaks this insert. The same holds for task_files below. Both uses
    // of ?1 take the one bound value.
    exec(db, "INSERT INTO sessions VALUES ('s1', 'u1', 'tok', ?1, ?1)", {now});
    exec(db, "INSERT INTO teams (id, handler_id, handler_name, k9_name, created_at, updated_at) "
             "VALUES ('t1', 'u1', 'A', 'Rex', ?1, ?1)", {now});
    exec(db, "INSERT INTO deployments (id, handler_id, case_number, search_type, deployment_date, location, "
             "created_at) VALUES ('d1', 'u1', 'c', 'building', '2024-01-01', 'here', ?1)", {now});
    // Assigned to u2 but given by u1. Since u2 survives, the task can disappear just through
    // assigned_by, and its file f1 through the task.
    exec(db, "INSERT INTO tasks (id, assigned_to, assigned_by, title, due_date, created_at) "
             "VALUES ('k1', 'u2', 'u1', 'x', '2024-02-01', ?1)", {now});
    exec(db, "INSERT INTO task_files VALUES ('f1', 'k1', 'a.pdf', '/x/a.pdf', 3, ?1)", {now});
    exec(db, "INSERT INTO tracks (id, team_id, handler_id, activity_date, subject_type, locate, created_at) "
             "VALUES ('r1', 't1', 'u1', '2024-01-01', 'suspect', 1, ?1)", {now});
    exec(db, "INSERT INTO activity_media (id, activity_type, activity_id, file_path, file_name, file_type, "
             "file_size, uploaded_by, created_at) VALUES ('m1', 'track', 'r1', 'p', 'n', 'image', 1, 'u1', ?1)",
         {now});

    // The media row holds the delete back. A refused statement changes nothing, so the cascades
    // have not begun and the same delete can be repeated once that row is gone.
    EXPECT_EQ(error_of("DELETE FROM users WHERE id = 'u1'"), "FOREIGN KEY constraint failed");
    exec(db, "DELETE FROM activity_media");
    exec(db, "DELETE FROM users WHERE id = 'u1'");
    for (const char* table : {"sessions", "deployments", "tasks", "task_files", "tracks"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // The team outlives its handler with handler_id set to NULL. As t1 is still there, the track
    // must have gone through its own handler_id and not through the team.
    EXPECT_EQ(*query_text(db, "SELECT ifnull(handler_id, 'null') FROM teams WHERE id = ?1", "t1"), "null");
}

TEST_F(SchemaTest, RecordTablesKeepTheirConstraintsAndDefaults) {
    create_current();
    const char* now = "2024-01-01T00:00:00+00:00";
    exec(db, "INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
             "VALUES ('u1', 'a', 'h', 'A', 'handler', ?1)", {now});
    exec(db, "INSERT INTO teams (id, handler_id, handler_name, k9_name, created_at, updated_at) "
             "VALUES ('t1', 'u1', 'A', 'Rex', ?1, ?1)", {now});

    // t1 and u1 exist, so the CHECK on subject_type is the one rule this row breaks.
    EXPECT_EQ(error_of("INSERT INTO tracks (id, team_id, handler_id, activity_date, subject_type, locate, "
                       "created_at) VALUES ('r1', 't1', 'u1', 'd', 'dog', 1, 'now')"),
              "CHECK constraint failed: subject_type IN ('suspect', 'missing_person')");
    // The role list is case-sensitive: 'supervisor' would pass, 'Supervisor' does not.
    EXPECT_EQ(error_of("INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
                       "VALUES ('u9', 'z', 'h', 'Z', 'Supervisor', 'now')"),
              "CHECK constraint failed: role IN ('supervisor', 'handler', 'fundraiser')");
    EXPECT_EQ(error_of("INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, "
                       "created_at) VALUES ('p1', 't1', 'u1', 'd', 'e', 'now')"),
              "NOT NULL constraint failed: patrol_searches.locate");

    // quantity is left out and takes its default of 1. The date 'd' is accepted, so the table does
    // not check date formats; callers have to.
    exec(db, "INSERT INTO detections (id, team_id, handler_id, activity_date, specialty, environment, alerts, "
             "created_at) VALUES ('x1', 't1', 'u1', 'd', 'narcotics', 'vehicle', 1, ?1)", {now});
    EXPECT_EQ(count("SELECT quantity FROM detections"), 1);

    exec(db, "INSERT INTO fundraisers (id, fundraiser_name, fundraiser_type, fundraiser_date, location, "
             "created_at, updated_at) VALUES ('f1', 'Gala', 'dinner', '2024-05-01', 'Hall', ?1, ?1)", {now});
    EXPECT_EQ(*query_text(db, "SELECT status FROM fundraisers WHERE id = ?1", "f1"), "planning");
    exec(db, "INSERT INTO fundraiser_tasks (id, fundraiser_id, title, assigned_to, created_by, created_at, "
             "updated_at) VALUES ('ft1', 'f1', 'Chairs', '[]', 'u1', ?1, ?1)", {now});
    exec(db, "INSERT INTO fundraiser_costs VALUES ('fc1', 'f1', 'venue', 'Hall', 100.0, '2024-05-01', 'u1', ?1)",
         {now});
    // Takes the task and the cost with it, in contrast to a training site, which cannot be deleted
    // while a log refers to it.
    exec(db, "DELETE FROM fundraisers WHERE id = 'f1'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM fundraiser_tasks") + count("SELECT COUNT(*) FROM fundraiser_costs"), 0);

    exec(db, "INSERT INTO training_sites (id, site_name, address, training_types, created_at, updated_at) "
             "VALUES ('s1', 'Yard', 'Road', '[]', ?1, ?1)", {now});
    // This table comes from migration 2, which is why create_schema alone would not be enough for
    // this test.
    exec(db, "INSERT INTO k9_training_logs (id, team_id, training_date, training_site_id, training_types, "
             "performance_rating, created_by, created_at, updated_at) "
             "VALUES ('k1', 't1', '2024-01-01', 's1', 'tracking', 'good', 'u1', ?1, ?1)", {now});
    EXPECT_EQ(error_of("DELETE FROM training_sites WHERE id = 's1'"), "FOREIGN KEY constraint failed");

    const char* review = "INSERT INTO linked_reports (id, source_device_id, handler_name, month, metrics_json, "
                         "approved_at) VALUES (?1, 'dev', 'A', '2024-01', '{}', 'now')";
    exec(db, review, {"l1"});
    // l1 and l2 differ in their id alone, so the primary key is satisfied and the refusal comes
    // from the pair of device and month: one report per device and month.
    auto duplicate = execute_statement(db, review, {"l2"});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().text(),
              "UNIQUE constraint failed: linked_reports.source_device_id, linked_reports.month");
}

}  // namespace
}  // namespace halvern
