/*
 * Checks the two database diagnostics, the info report and the write test, by comparing their
 * returned text and, in most tests, their captured log with exact strings. The fixture builds a
 * fully migrated handler.db in a temporary folder and moves the connection into an AppState behind
 * its lock, while the free-standing tests start from a nearly empty file, a poisoned lock or a
 * table that refuses the test row. SQL that a test runs after that move takes the lock in a short
 * scope, which ends before the next diagnostic is called.
 */
#include "commands/diagnostics.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "db/migrations.hpp"
#include "db/schema.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;

// Thirty names in byte order, where '_' (0x5F) comes before lowercase letters, so task_files
// precedes tasks and fundraiser_tasks precedes fundraisers. A new table in the schema changes this
// list, the count of 30 in the info test and the 31 in the write test.
const char* tables_of_a_new_file =
    "activity_media, annual_certifications, app_settings, certifications, contacts, deployments, detections, "
    "donors, fundraiser_costs, fundraiser_donations, fundraiser_files, fundraiser_tasks, fundraisers, "
    "fundraising_events, handler_activities, handler_protections, k9_training_logs, linked_reports, offenses, "
    "patrol_searches, reports, sessions, task_files, tasks, team_files, teams, tracks, training_logs, "
    "training_sites, users";

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Database db = open_db(dir / "handler.db");
        ASSERT_TRUE(create_schema(db));
        // Takes in what the migrations log, which would otherwise mix with the test output.
        LogCapture log;
        ASSERT_TRUE(run_migrations(db));
        state.reset(new AppState{Guarded<Database>(std::move(db)), dir.path()});
    }

    // The lock is released on return, so the diagnostic called next can take it. A failed ASSERT
    // here leaves only this helper, not the calling test.
    void exec_locked(const std::string& sql) {
        auto db = state->db.lock();
        ASSERT_TRUE(db);
        exec(**db, sql);
    }

    // Declared before state, so the state and its open connection are destroyed first, while the
    // folder is still there.
    TempDir dir;
    std::unique_ptr<AppState> state;
};

TEST_F(DiagnosticsTest, InfoReportsTablesAndCounts) {
    exec_locked("INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
                "VALUES ('u1', 'a', 'h', 'A', 'handler', 'c'), ('u2', 'b', 'h', 'B', 'handler', 'c')");
    LogCapture out;
    auto report = test_database_info(*state);
    ASSERT_TRUE(report) << report.error();
    const std::string expected = std::string("Database Info:\nTables: 30\nUsers: 2\nTeams: 0\nFundraisers: 0\n\n") +
                                 "Tables found: " + tables_of_a_new_file;
    EXPECT_EQ(*report, expected);
    EXPECT_EQ(out.str(), "\U0001F4CA Getting database info...\n\u2705 Found 30 tables\n" + expected + "\n");
}

TEST_F(DiagnosticsTest, WriteTestWritesReadsAndCleansUp) {
    LogCapture out;
    auto first = test_database_write(*state);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, "Database is working! Read value: test_value");
    EXPECT_EQ(out.str(),
              "\U0001F9EA Testing database write...\n\u2705 Test table created\n\u2705 Test data inserted\n"
              "\u2705 Test data read successfully\n\u2705 Database write test PASSED\n");

    // A row left behind by an earlier failed run is cleaned up with the new one.
    exec_locked(std::string("INSERT INTO test_table VALUES ('") + database_test_row_id + "', 'test_value')");
    LogCapture again;
    EXPECT_EQ(*test_database_write(*state), "Database is working! Read value: test_value");
    {
        // The block ends the lock before test_database_info needs it.
        auto db = state->db.lock();
        EXPECT_EQ(*row_count(**db, "SELECT COUNT(*) FROM test_table"), 0);
    }

    LogCapture info;
    auto report = test_database_info(*state);
    ASSERT_TRUE(report);
    // The write test removes its rows but leaves test_table in place, so the count goes from 30 to
    // 31.
    EXPECT_NE(report->find("Tables: 31\n"), std::string::npos);
    EXPECT_NE(report->find("tasks, team_files, teams, test_table, tracks"), std::string::npos);
}

TEST(Diagnostics, MissingTablesCountZeroAndNamesSortByByte) {
    TempDir dir;
    Database db = open_db(dir / "handler.db");
    exec(db, "CREATE TABLE users (id TEXT)");
    // 'Z' (0x5A) sorts before 'a' (0x61), so Zebra is listed ahead of apple; an order that ignored
    // case would put it last.
    exec(db, "CREATE TABLE Zebra (id TEXT)");
    exec(db, "CREATE TABLE apple (id TEXT)");
    exec(db, "INSERT INTO users VALUES ('u1')");
    AppState state{Guarded<Database>(std::move(db)), dir.path()};
    LogCapture out;
    EXPECT_EQ(*test_database_info(state),
              "Database Info:\nTables: 3\nUsers: 1\nTeams: 0\nFundraisers: 0\n\nTables found: Zebra, apple, users");
}

TEST(Diagnostics, AnEmptyFileListsNoTables) {
    TempDir dir;
    AppState state{Guarded<Database>(open_db(dir / "handler.db")), dir.path()};
    LogCapture out;
    // With no names to join, the space after the colon remains at the end of the report.
    EXPECT_EQ(*test_database_info(state),
              "Database Info:\nTables: 0\nUsers: 0\nTeams: 0\nFundraisers: 0\n\nTables found: ");
}

TEST(Diagnostics, APoisonedLockIsReportedByBoth) {
    TempDir dir;
    AppState state{Guarded<Database>(open_db(dir / "handler.db")), dir.path()};
    {
        auto db = state.db.lock();
        ASSERT_TRUE(db);
        // The poison stays with the state after this block has released the lock, so both later
        // calls meet it.
        db->poison();
    }
    const std::string message = "Failed to lock database: poisoned lock: another task failed inside";
    LogCapture log;
    auto a = test_database_info(state);
    // Taking the text empties the capture, so the second take holds the write test's lines alone.
    const std::string info = log.take();
    auto b = test_database_write(state);
    const std::string write = log.take();
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    EXPECT_EQ(a.error(), message);
    EXPECT_EQ(b.error(), message);
    EXPECT_EQ(info, "\U0001F4CA Getting database info...\n\u274C " + message + "\n");
    EXPECT_EQ(write, "\U0001F9EA Testing database write...\n\u274C " + message + "\n");
}

TEST(Diagnostics, AWriteTestFailureNamesItsStep) {
    TempDir dir;
    Database db = open_db(dir / "handler.db");
    // A test_table whose value column refuses the test value.
    exec(db, "CREATE TABLE test_table (id TEXT, value TEXT CHECK(value <> 'test_value'))");
    AppState state{Guarded<Database>(std::move(db)), dir.path()};
    LogCapture out;
    auto answer = test_database_write(state);
    ASSERT_FALSE(answer);
    // The table already exists and the create step accepts it, so the first step to fail is the
    // insert.
    EXPECT_EQ(answer.error(), "Failed to insert test data: CHECK constraint failed: value <> 'test_value'");
    EXPECT_EQ(lines_of(out.str()).back(), "\u274C " + answer.error());
}

}  // namespace
}  // namespace halvern
