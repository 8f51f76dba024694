// The diagnostics panel: sending a bug report, and the two database checks,
// which narrate their steps on the log and answer one text.
#pragma once

#include <string>

#include "base/result.hpp"
#include "db/app_state.hpp"
#include "records/app_requests.hpp"

namespace halvern {

// The id of the row that the write test inserts and deletes again.
inline constexpr const char* database_test_row_id = "probe-1";

// The bug report's body: the settings read under the database lock (a lock
// failure answers "Failed to lock database: " and the cause), then the report
// sent with the lock released. Runs as an asynchronous command, so the
// window never waits for the network.
Status submit_bug_report_command(AppState& state, const records::BugReportInput& input);

// The tables and the number of users, teams and fundraisers.
Result<std::string> test_database_info(AppState& state);
// Writes, reads back and deletes a row of test_table.
Result<std::string> test_database_write(AppState& state);

}  // namespace halvern
