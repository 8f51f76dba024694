/*
 * Registers the diagnostics commands and implements them against the application's database. The
 * bug report reads its settings first and sends only after giving up database access, while the
 * two checks keep their access until they return. Both checks log their progress and hand back one
 * text; a step that fails ends the check with an error, except that row counts and table names are
 * read leniently.
 */
#include "commands/diagnostics.hpp"

#include <vector>

#include "base/log.hpp"
#include "commands/access.hpp"
#include "commands/bug_report.hpp"
#include "commands/command_areas.hpp"
#include "db/queries.hpp"
#include "records/app_requests.hpp"

namespace halvern::commands {

void register_diagnostics_commands(CommandTable& t) {
    // Runs on the asynchronous runtime: the HTTPS exchange never holds the window.
    t.async("submit_bug_report", no_result,
            [](const records::BugReportInput& request, AppState& s) { return submit_bug_report_command(s, request); },
            record<records::BugReportInput>("request"), app_state());
    t.sync("test_database_info", text_result, test_database_info, app_state());
    t.sync("test_database_write", text_result, test_database_write, app_state());
}

}  // namespace halvern::commands

namespace halvern {

namespace {

// Turns a failed count into 0, so a missing table does not stop the report from being built.
std::int64_t count_or_zero(Database& db, const char* sql) {
    auto count = row_count(db, sql);
    return count ? *count : 0;
}

}  // namespace

Status submit_bug_report_command(AppState& state, const records::BugReportInput& input) {
    // Declared outside the block so the settings outlive `access`, which is destroyed at the
    // closing brace, before the network exchange begins.
    BugReportSettings settings;
    {
        auto access = access_database(state, "Failed to lock database: ");
        if (!access) return access.failure();
        settings = bug_report_settings(access->db());
    }
    return submit_bug_report(input, settings);
}

Result<std::string> test_database_info(AppState& state) {
    log_line("\U0001F4CA Getting database info...");
    auto access = access_database(state, "Failed to lock database: ");
    if (!access) {
        log_line("\u274C ", access.error());
        return access.failure();
    }
    Database& conn = access->db();

    std::vector<std::string> tables;
    {
        auto statement = prepare_statement(conn, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
        if (!statement) return fail_step("Failed to query tables: ", statement);
        if (auto bound = bind_parameters(*statement, {}); !bound)
            return fail_step("Failed to read tables: ", bound);
        // A name that cannot be read is skipped; a failed step ends the list.
        for (;;) {
            auto stepped = detail::step(*statement);
            // Stops on an error as well as on the end of the rows, so the names gathered so far
            // are still reported.
            if (!stepped || !*stepped) break;
            if (auto name = Row(statement->handle()).text(0)) tables.push_back(std::move(*name));
        }
        detail::reset(*statement);
    }
    log_line("\u2705 Found ", tables.size(), " tables");

    const auto users = count_or_zero(conn, "SELECT COUNT(*) FROM users");
    const auto teams = count_or_zero(conn, "SELECT COUNT(*) FROM teams");
    const auto fundraisers = count_or_zero(conn, "SELECT COUNT(*) FROM fundraisers");

    std::string names;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // The separator goes before every name but the first, so an empty list gives an empty
        // string.
        if (i) names += ", ";
        names += tables[i];
    }
    std::string report = "Database Info:\nTables: " + std::to_string(tables.size()) +
                         "\nUsers: " + std::to_string(users) + "\nTeams: " + std::to_string(teams) +
                         "\nFundraisers: " + std::to_string(fundraisers) + "\n\nTables found: " + names;
    // Line by line: a log line breaks nowhere inside itself.
    for (std::size_t start = 0;;) {
        // For a report starting "Database Info:\nTables: 2", the first newline is at 14:
        // characters 0 to 13 are logged and `start` becomes 15. The last piece has no newline, so
        // it is logged whole and the loop ends.
        std::size_t end = report.find('\n', start);
        log_line(std::string_view(report).substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return report;
}

Result<std::string> test_database_write(AppState& state) {
    log_line("\U0001F9EA Testing database write...");
    // Logs the message before moving it into the failure, so the log and the caller get the same
    // text.
    auto refuse = [](std::string message) -> Result<std::string> {
        log_line("\u274C ", message);
        return fail(std::move(message));
    };
    auto access = access_database(state, "Failed to lock database: ");
    if (!access) return refuse(std::move(access).error());
    Database& conn = access->db();

    // IF NOT EXISTS lets the check run again. The table itself remains afterwards, so a later
    // database info report lists it.
    if (auto done = execute_statement(conn, "CREATE TABLE IF NOT EXISTS test_table (id TEXT, value TEXT)"); !done)
        return refuse("Failed to create test table: " + error_text(done.error()));
    log_line("\u2705 Test table created");

    // The table is created without a unique constraint, so a row left with this id does not block
    // the insert, and the delete below removes every row that has it.
    if (auto done = execute_statement(conn, "INSERT INTO test_table (id, value) VALUES (?1, ?2)",
                                      {database_test_row_id, "test_value"});
        !done)
        return refuse("Failed to insert test data: " + error_text(done.error()));
    log_line("\u2705 Test data inserted");

    // Must come before the delete, since the value read here goes into the final answer.
    auto value = query_text(conn, "SELECT value FROM test_table WHERE id = ?1", database_test_row_id);
    if (!value) return refuse("Failed to read test data: " + error_text(value.error()));
    log_line("\u2705 Test data read successfully");

    if (auto done = execute_statement(conn, "DELETE FROM test_table WHERE id = ?1", {database_test_row_id}); !done)
        return refuse("Failed to clean up test data: " + error_text(done.error()));
    log_line("\u2705 Database write test PASSED");

    return "Database is working! Read value: " + *value;
}

}  // namespace halvern
