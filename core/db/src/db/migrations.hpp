// The numbered migrations that bring handler.db to the current schema
// version, kept in "PRAGMA user_version".
#pragma once

#include "db/database.hpp"

namespace halvern {

inline constexpr int current_schema_version = 6;

// Runs every migration above the file's version, in order, writing progress
// lines to the log. Stops at the first failing statement; the version then
// records the last migration that ran to its end.
CoreResult<void> run_migrations(Database& db);

}  // namespace halvern
