/*
 * Finds indexed tables that have no statistics, measures those that hold rows, and runs SQLite's
 * own optimize step either at once or when its interval has passed. The first job narrows a list
 * of candidates with one combined query, then runs one ANALYZE for each table left. A finished
 * optimize sets the connection's refresh time, which the timed check reads.
 */
#include "db/statistics.hpp"

#include <string>
#include <vector>

namespace halvern {

namespace {

// Doubles inner quotes so that the name stays one SQL identifier: a"b becomes "a""b".
std::string quoted_name(const std::string& name) {
    std::string text = "\"";
    for (char ch : name) {
        text += ch;
        if (ch == '"') text += '"';
    }
    return text + "\"";
}

DbResult<std::vector<std::string>> texts(Database& db, std::string_view sql) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    return query_rows(*statement, {}, [](const Row& row) { return row.text(0); });
}

}  // namespace

CoreResult<void> analyze_missing_statistics(Database& db) {
    // sqlite_stat1 exists only after a first ANALYZE, and a query naming it before then does not
    // compile, hence the two candidate queries.
    auto analysed_before = texts(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'sqlite_stat1'");
    if (!analysed_before) return fail(CoreError(std::move(analysed_before).error()));
    auto candidates = texts(db, analysed_before->empty()
                                    ? "SELECT DISTINCT tbl_name FROM sqlite_schema WHERE type = 'index' "
                                      "ORDER BY tbl_name"
                                    : "SELECT DISTINCT tbl_name FROM sqlite_schema WHERE type = 'index' "
                                      "AND tbl_name NOT IN (SELECT tbl FROM sqlite_stat1) ORDER BY tbl_name");
    if (!candidates) return fail(CoreError(std::move(candidates).error()));
    if (candidates->empty()) return {};
    // Which of them hold rows, in one statement: an empty table has nothing
    // to measure, and ANALYZE would leave it without statistics all the same.
    std::string with_rows;
    for (const auto& table : *candidates) {
        if (!with_rows.empty()) with_rows += " UNION ALL ";
        // The name goes in twice, as a text value and as an identifier; table t gives SELECT 't'
        // WHERE EXISTS (SELECT 1 FROM "t").
        std::string literal = "'";
        for (char ch : table) {
            literal += ch;
            if (ch == '\'') literal += '\'';
        }
        with_rows += "SELECT " + literal + "' WHERE EXISTS (SELECT 1 FROM " + quoted_name(table) + ")";
    }
    auto tables = texts(db, with_rows);
    if (!tables) return fail(CoreError(std::move(tables).error()));
    for (const auto& table : *tables) {
        if (auto done = execute_statement(db, "ANALYZE " + quoted_name(table)); !done)
            return fail(CoreError(std::move(done).error()));
    }
    return {};
}

CoreResult<void> optimize_statistics(Database& db) {
    auto statement = prepare_statement(db, "PRAGMA optimize");
    if (!statement) return fail(CoreError(std::move(statement).error()));
    // Its rows, if any, only report what it did.
    if (auto done = for_each_row(*statement, {}, [](const Row&) {}); !done) return fail(CoreError(std::move(done).error()));
    db.statistics_refreshed();
    return {};
}

void refresh_statistics_after_import(Database& db) {
    (void)analyze_missing_statistics(db);
    (void)optimize_statistics(db);
}

void optimize_statistics_when_due(Database& db) {
    // optimize_statistics records the time only on success, so a failure has to record it here or
    // the next command would retry at once.
    if (std::chrono::steady_clock::now() - db.statistics_refreshed_at() < statistics_interval) return;
    // A failure is no reason to refuse the command; the next interval tries again.
    if (!optimize_statistics(db)) db.statistics_refreshed();
}

}  // namespace halvern
