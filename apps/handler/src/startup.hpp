// Start-up before the window: the data folder, handler.db opened, given its
// schema, migrated and seeded, and the shared application state built on it.
#pragma once

#include <memory>

#include "base/result.hpp"
#include "db/app_state.hpp"

namespace halvern {

inline constexpr int fatal_exit_status = 101;

// Prepares the database and builds the AppState that owns the connection,
// writing progress lines and the database location to the log. The error is
// the fatal report: "Failed to initialize database: " and the diagnostic.
Result<std::unique_ptr<AppState>> start_up();

// start_up for the two programs: on failure the report goes to standard
// error and the process ends with status 101.
std::unique_ptr<AppState> start_up_or_exit();

}  // namespace halvern
