/*
 * Drives run_migrations over temporary database files put into chosen starting states, then checks
 * the log lines, the stored user_version, the resulting columns and the number of commits. Most
 * tests go through start(), because the migrations alter tables that create_schema or an old
 * fixture must have put there first. The starting state is whatever a test does before that call:
 * nothing, loading schema_v0.sql, altering a table or setting the version by hand. The two failure
 * tests reopen the file on a second connection, which sees what was committed and not what the
 * first one may still have pending.
 */
#include "db/migrations.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "db/schema.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;

// Migrations 1, 3, 4 and 5 find their columns in place because create_schema makes those tables in
// their current form; 2 and 6 do real work because it leaves k9_training_logs and offenses to
// them. The comparison is exact, so a reworded message or a column moved into the schema must be
// matched here. The size, 21 lines, also serves as the expected count for a stored version of -1.
const std::vector<std::string> new_file_lines = {
    "Current database schema version: 0",
    "Running migration 1: Adding image columns to training_sites...",
    "  \u2139\uFE0F  'images' column already exists",
    "  \u2139\uFE0F  'featured_image' column already exists",
    "\u2705 Migration 1 complete. Schema version updated to 1.",
    "Running migration 2: Creating k9_training_logs table...",
    "  \u2705 Created k9_training_logs table",
    "  \u2705 Created indexes",
    "\u2705 Migration 2 complete. Schema version updated to 2.",
    "Running migration 3: Adding email column to users...",
    "  \u2139\uFE0F  'email' column already exists",
    "\u2705 Migration 3 complete. Schema version updated to 3.",
    "Running migration 4: Adding area-count columns to patrol_searches...",
    "  \u2139\uFE0F  area-count columns already exist",
    "\u2705 Migration 4 complete. Schema version updated to 4.",
    "Running migration 5: Adding description column to reports...",
    "  \u2139\uFE0F  'description' column already exists",
    "\u2705 Migration 5 complete. Schema version updated to 5.",
    "Running migration 6: Creating offenses table...",
    "  \u2705 Created offenses table",
    "\u2705 Migration 6 complete. Schema version updated to 6.",
};

class MigrationsTest : public ::testing::Test {
protected:
    void SetUp() override { db = open_db(dir / "handler.db"); }

    // create_schema then run_migrations, as start-up runs them; the log lines.
    std::vector<std::string> start() {
        // EXPECT is used here because the ASSERT macros need a function that returns void. The
        // streamed error text is evaluated just when the check fails, so error() is not called on
        // a success.
        auto schema = create_schema(db);
        EXPECT_TRUE(schema) << schema.error().text();
        // Capture starts after create_schema has finished, so the returned lines belong to
        // run_migrations alone.
        LogCapture log;
        auto migrated = run_migrations(db);
        EXPECT_TRUE(migrated) << migrated.error().text();
        return lines_of(log.str());
    }

    // Declared before db so that it is destroyed after it: the connection goes first, then the
    // directory holding its file.
    TempDir dir;
    Database db;
};

TEST_F(MigrationsTest, ANewFileRunsAllSixAndEndsAtVersionSix) {
    EXPECT_EQ(start(), new_file_lines);
    EXPECT_EQ(user_version(db), 6);
    auto indexes = index_names(db);
    for (const char* name : {"idx_k9_training_team", "idx_k9_training_date", "idx_offenses_jurisdiction"})
        EXPECT_NE(std::find(indexes.begin(), indexes.end(), name), indexes.end()) << name;
    auto columns = column_names(db, "k9_training_logs");
    // Asserted, not expected, because the indexing below needs it. Positions count from 0, so
    // columns[3] is the fourth column and columns[16] the seventeenth.
    ASSERT_EQ(columns.size(), 23u);
    EXPECT_EQ(columns[3], "training_site_id");
    EXPECT_EQ(columns[16], "document_files");
    EXPECT_EQ(column_names(db, "offenses").size(), 10u);
}

TEST_F(MigrationsTest, AFileAtTheCurrentVersionIsOnlyReported) {
    start();
    // Taken after the first start, so the comparison covers both create_schema and run_migrations
    // on the second one.
    auto before = schema_dump(db);
    EXPECT_EQ(start(), std::vector<std::string>{"Current database schema version: 6"});
    EXPECT_EQ(schema_dump(db), before);
}

TEST_F(MigrationsTest, VersionsOutsideTheRange) {
    struct Case {
        int stored;
        std::string first_line;
        std::size_t lines;
        int after;
    };
    // A stored version above 6 is reported and left alone, with no downgrade and no error: 7 gives
    // one line and stays 7. A negative one counts as older than migration 1, so -1 runs all six
    // and ends at 6.
    const Case cases[] = {
        {7, "Current database schema version: 7", 1, 7},
        {100, "Current database schema version: 100", 1, 100},
        {-1, "Current database schema version: -1", new_file_lines.size(), 6},
    };
    for (const auto& c : cases) {
        TempDir folder;
        db = open_db(folder / "handler.db");
        // Set before start(), which works because create_schema does not touch user_version; the
        // first log line then shows the stored number.
        exec(db, "PRAGMA user_version = " + std::to_string(c.stored));
        auto lines = start();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.first_line);
        EXPECT_EQ(lines.size(), c.lines) << c.stored;
        EXPECT_EQ(user_version(db), c.after) << c.stored;
    }
}

// The fixture's tables exist already, so create_schema leaves them without the newer columns and
// the migrations have to add them. SQLite appends an added column, hence the checks on the last
// names of each table.
TEST_F(MigrationsTest, AnOldFileGainsTheMissingColumnsAtTheEnd) {
    exec_script(db, read_fixture("schema_v0.sql"));
    auto lines = start();
    const std::vector<std::string> expected = {
        "Current database schema version: 0",
        "Running migration 1: Adding image columns to training_sites...",
        "  \u2705 Added 'images' column",
        "  \u2705 Added 'featured_image' column",
        "\u2705 Migration 1 complete. Schema version updated to 1.",
        "Running migration 2: Creating k9_training_logs table...",
        "  \u2705 Created k9_training_logs table",
        "  \u2705 Created indexes",
        "\u2705 Migration 2 complete. Schema version updated to 2.",
        "Running migration 3: Adding email column to users...",
        "  \u2705 Added 'email' column to users",
        "\u2705 Migration 3 complete. Schema version updated to 3.",
        "Running migration 4: Adding area-count columns to patrol_searches...",
        "  \u2705 Added 'environment_counts' and 'total_areas' columns",
        "\u2705 Migration 4 complete. Schema version updated to 4.",
        "Running migration 5: Adding description column to reports...",
        "  \u2705 Added 'description' column to reports",
        "\u2705 Migration 5 complete. Schema version updated to 5.",
        "Running migration 6: Creating offenses table...",
        "  \u2705 Created offenses table",
        "\u2705 Migration 6 complete. Schema version updated to 6.",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(user_version(db), 6);

    auto sites = column_names(db, "training_sites");
    EXPECT_EQ(std::vector<std::string>(sites.end() - 2, sites.end()),
              (std::vector<std::string>{"images", "featured_image"}));
    EXPECT_EQ(column_names(db, "users").back(), "email");
    EXPECT_EQ(column_names(db, "reports").back(), "description");
    auto patrol = column_names(db, "patrol_searches");
    EXPECT_EQ(std::vector<std::string>(patrol.end() - 2, patrol.end()),
              (std::vector<std::string>{"environment_counts", "total_areas"}));
    // Rows that predate the migration must stay readable: total_areas reads 0 for p1, while email
    // stays NULL for u1. The ifnull turns that NULL into text the helper can return.
    EXPECT_EQ(*row_count(db, "SELECT total_areas FROM patrol_searches WHERE id = 'p1'"), 0);
    EXPECT_EQ(*query_text(db, "SELECT ifnull(email, 'null') FROM users WHERE id = ?1", "u1"), "null");

    // A second start finds nothing to do.
    auto migrated = schema_dump(db);
    EXPECT_EQ(start(), std::vector<std::string>{"Current database schema version: 6"});
    EXPECT_EQ(schema_dump(db), migrated);
}

TEST_F(MigrationsTest, AHalfRunMigrationAddsOnlyWhatIsMissing) {
    exec_script(db, read_fixture("schema_v0.sql"));
    // Imitates a run that stopped between the two columns of migration 1: images exists, yet the
    // version is still 0. Migration 1 looks for its columns one by one, so it skips images and
    // adds featured_image.
    exec(db, "ALTER TABLE training_sites ADD COLUMN images TEXT");
    auto lines = start();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "  \u2139\uFE0F  'images' column already exists");
    EXPECT_EQ(lines[3], "  \u2705 Added 'featured_image' column");
    EXPECT_EQ(user_version(db), 6);
}

// Migration 4 looks for environment_counts alone to decide about both of its columns. In the
// second case that column is present, so neither is added and the table ends with
// environment_counts, without total_areas, although the version still reaches 6.
TEST_F(MigrationsTest, TheAreaCountTestStandsForBothColumns) {
    struct Case {
        const char* what;
        const char* prepare;  // run on the old file before it is migrated
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {"both missing", "SELECT 1", {"environment_counts", "total_areas"}},
        {"total_areas missing", "ALTER TABLE patrol_searches ADD COLUMN environment_counts TEXT",
         {"notes", "created_at", "environment_counts"}},
    };
    for (const auto& c : cases) {
        TempDir folder;
        db = open_db(folder / "handler.db");
        exec_script(db, read_fixture("schema_v0.sql"));
        exec_script(db, c.prepare);
        // Makes migration 4 the first to run; 1 to 3 are skipped whatever columns the old tables
        // lack.
        exec(db, "PRAGMA user_version = 3");
        start();
        auto patrol = column_names(db, "patrol_searches");
        ASSERT_GE(patrol.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(patrol.end() - static_cast<long>(c.tail.size()), patrol.end()), c.tail)
            << c.what;
        EXPECT_EQ(user_version(db), 6);
    }
}

TEST_F(MigrationsTest, EachMigrationThatRunsIsOneCommit) {
    ASSERT_TRUE(create_schema(db));
    // Created after create_schema so that the schema's own commit is not counted. Six migrations
    // then give six commits, which means a migration's steps and its version update share one
    // transaction.
    CommitCounter counter(db);
    LogCapture log;
    ASSERT_TRUE(run_migrations(db));
    EXPECT_EQ(counter.commits(), 6);
    ASSERT_TRUE(run_migrations(db));
    EXPECT_EQ(counter.commits(), 6);  // nothing to run at version 6
}

TEST_F(MigrationsTest, AFailedMigrationKeepsTheStepsThatRanBeforeItsFailure) {
    // total_areas already there: migration 4 adds environment_counts, then
    // fails on its second column.
    ASSERT_TRUE(create_schema(db));
    exec(db, "DROP TABLE patrol_searches");
    // environment_counts is missing here, so migration 4 goes on to add both columns and hits the
    // existing total_areas on the second. This is the reverse of the case where environment_counts
    // alone is present.
    exec(db, "CREATE TABLE patrol_searches (id TEXT PRIMARY KEY, total_areas INTEGER)");
    exec(db, "PRAGMA user_version = 3");
    LogCapture log;
    auto migrated = run_migrations(db);
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error().text(), "SQLite error: duplicate column name: total_areas");
    // Even after a failure no transaction may stay open on the connection, or later statements
    // would silently join it.
    EXPECT_TRUE(db.in_autocommit());
    Database other = open_db(dir / "handler.db");
    EXPECT_EQ(user_version(other), 3);
    // The added column comes last and is visible to the second connection, so it was committed
    // while the version stayed at 3.
    EXPECT_EQ(column_names(other, "patrol_searches"),
              (std::vector<std::string>{"id", "total_areas", "environment_counts"}));
}

TEST_F(MigrationsTest, AFailingStepKeepsTheVersionOfTheLastCompletedMigration) {
    // A users view in place of the table: the email column cannot be added.
    exec(db, "CREATE VIEW users AS SELECT 'id' AS id, 'name' AS username");
    ASSERT_TRUE(create_schema(db));
    LogCapture log;
    auto migrated = run_migrations(db);
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error().text(), "SQLite error: Cannot add a column to a view");
    EXPECT_EQ(user_version(db), 2);
    auto lines = lines_of(log.str());
    // The start of migration 3 is logged before its work, so a log ending in a "Running" line
    // names the migration that failed. Migrations 1 and 2 are already committed, hence version 2.
    EXPECT_EQ(lines.back(), "Running migration 3: Adding email column to users...");
    Database other = open_db(dir / "handler.db");
    EXPECT_EQ(user_version(other), 2);
    EXPECT_EQ(column_names(other, "k9_training_logs").size(), 23u);
}

}  // namespace
}  // namespace halvern
