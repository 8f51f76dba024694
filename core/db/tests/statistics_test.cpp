/*
 * Runs the statistics functions against a real database file in a temporary folder, with the
 * schema and migrations applied before each test. The tests fill patrol_searches, call a function
 * or close the connection, then read sqlite_stat1, the table in which SQLite keeps what ANALYZE
 * measured, to see which tables were covered. One test looks instead at the query plan that
 * results. Where optimize is tested, a query runs first on the same connection, because SQLite's
 * advice rests on what that connection has planned.
 */
#include "db/statistics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/migrations.hpp"
#include "db/queries.hpp"
#include "db/schema.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = open_db(dir / "handler.db");
        ASSERT_TRUE(create_schema(db));
        LogCapture log;
        ASSERT_TRUE(run_migrations(db));
    }

    // The tables that have statistics, in name order.
    std::vector<std::string> analysed(Database& on) {
        // SQLite creates sqlite_stat1 at the first ANALYZE, so before that the SELECT below would
        // fail on a missing table; an empty list stands for "nothing analysed yet".
        if (*row_count(on, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'sqlite_stat1'") == 0) return {};
        return texts(on, "SELECT DISTINCT tbl FROM sqlite_stat1 ORDER BY tbl");
    }

    // Adds one user, one team and `count` searches that refer to them. The remainders keep every
    // date valid: months run 1 to 12 and days 1 to 28, so k = 300 gives 2025-01-21. Odd k gets
    // locate = 1, so an even count splits in half. The ids are fixed, so a second call in one test
    // would clash.
    void add_patrol_searches(int count) {
        exec(db, "INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
                 "VALUES ('u1', 'h', 'x', 'H', 'handler', 'then')");
        exec(db, "INSERT INTO teams (id, handler_id, handler_name, k9_name, created_at, updated_at) "
                 "VALUES ('t1', 'u1', 'H', 'Rex', 'then', 'then')");
        exec(db, "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?1) "
                 "INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, "
                 "environment_counts, total_areas, locate, created_at) "
                 "SELECT 'p' || k, 't1', 'u1', printf('2025-%02d-%02d', k % 12 + 1, k % 28 + 1), 'open', '{}', 1, "
                 "k % 2, 'then' FROM n",
             {count});
    }

    // Members are destroyed in reverse order, so the connection closes before its folder goes.
    TempDir dir;
    Database db;
};

TEST_F(StatisticsTest, TablesWithRowsAndNoStatisticsAreAnalysedOnce) {
    add_patrol_searches(300);
    EXPECT_EQ(analysed(db), std::vector<std::string>{});
    ASSERT_TRUE(analyze_missing_statistics(db));
    // Empty tables stay without: there is nothing to measure yet.
    EXPECT_EQ(analysed(db), (std::vector<std::string>{"patrol_searches", "teams", "users"}));
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM sqlite_stat1 WHERE idx = 'idx_patrol_searches_month'"), 1);

    // A second look finds nothing missing and writes nothing.
    CommitCounter commits(db);
    ASSERT_TRUE(analyze_missing_statistics(db));
    EXPECT_EQ(commits.commits(), 0);

    // A table that gained its first rows since is analysed on the next look.
    exec(db, "INSERT INTO tracks (id, team_id, handler_id, activity_date, subject_type, locate, created_at) "
             "VALUES ('r1', 't1', 'u1', '2025-01-02', 'suspect', 0, 'then')");
    ASSERT_TRUE(analyze_missing_statistics(db));
    EXPECT_EQ(analysed(db), (std::vector<std::string>{"patrol_searches", "teams", "tracks", "users"}));
}

TEST_F(StatisticsTest, WithStatisticsAMonthOfTrendsIsReadThroughTheMonthIndex) {
    // Every date falls in 2025, so the date condition of the query below keeps all 2000 rows and
    // locate = 1 keeps 1000.
    add_patrol_searches(2000);
    ASSERT_TRUE(analyze_missing_statistics(db));
    auto explained = prepare_statement(db,
                                       "EXPLAIN QUERY PLAN SELECT strftime('%Y-%m', activity_date) AS ym, COUNT(*) "
                                       "FROM patrol_searches WHERE activity_date >= '2025-01-01' AND locate = 1 "
                                       "GROUP BY ym");
    ASSERT_TRUE(explained);
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail, which names the index used.
    auto details = query_rows(*explained, {}, [](const Row& row) { return row.text(3); });
    ASSERT_TRUE(details && !details->empty());
    const std::string plan = details->front();
    EXPECT_NE(plan.find("idx_patrol_searches_month"), std::string::npos) << plan;
}

TEST_F(StatisticsTest, OptimizeAnalysesWhatThisConnectionsQueriesFoundMissing) {
    add_patrol_searches(300);
    EXPECT_EQ(analysed(db), std::vector<std::string>{});
    // A query whose plan would have used the statistics.
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM patrol_searches WHERE team_id = 't1' AND locate = 1"), 150);
    ASSERT_TRUE(optimize_statistics(db));
    const auto tables = analysed(db);
    EXPECT_NE(std::find(tables.begin(), tables.end(), "patrol_searches"), tables.end());
}

TEST_F(StatisticsTest, ClosingTheConnectionTakesSQLitesAdvice) {
    add_patrol_searches(300);
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM patrol_searches WHERE team_id = 't1' AND locate = 1"), 150);
    db = Database();  // closes
    Database reopened = open_db(dir / "handler.db");
    // Read through a new connection, so the statistics must have reached the file.
    const auto tables = analysed(reopened);
    EXPECT_NE(std::find(tables.begin(), tables.end(), "patrol_searches"), tables.end());
}

TEST_F(StatisticsTest, OptimizeWhenDueWaitsForTheInterval) {
    add_patrol_searches(300);
    // Gives the optimizer something to find, so that the empty result below comes from the
    // interval and not from a lack of work.
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM patrol_searches WHERE team_id = 't1' AND locate = 1"), 150);
    optimize_statistics_when_due(db);  // just opened: not due
    EXPECT_EQ(analysed(db), std::vector<std::string>{});
}

}  // namespace
}  // namespace halvern
