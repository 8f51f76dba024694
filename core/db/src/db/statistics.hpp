// The query planner's statistics, kept current without anyone asking: the
// activity views pick their indexes well only when SQLite knows how many
// rows an index narrows a search to.
//
//   start-up            analyze_missing_statistics   tables with rows that were never analysed
//   a large import      refresh_statistics_after_import  both of the above
//   now and then        optimize_statistics_when_due at most once an hour, before a command
//   closing             optimize_statistics          (Database::close does it too)
#pragma once

#include <chrono>
#include <cstdint>

#include "db/database.hpp"

namespace halvern {

// Runs ANALYZE on every table that holds rows and has an index but no
// statistics yet (a file made by an older build, or one that has grown
// since its tables were empty). Nothing to do costs one query.
CoreResult<void> analyze_missing_statistics(Database& db);

// PRAGMA optimize: SQLite analyses again each table whose statistics its
// planner needed on this connection and found missing, or made when the
// table had a 25th of its rows. Usually it does nothing, quickly.
CoreResult<void> optimize_statistics(Database& db);

// After an import of many rows: the tables still without statistics are
// analysed, then SQLite's own check runs. Failures are not the import's.
inline constexpr std::uint64_t large_import_rows = 100;
void refresh_statistics_after_import(Database& db);

// How long a running program goes between optimize_statistics calls.
inline constexpr std::chrono::hours statistics_interval{1};

// optimize_statistics once statistics_interval has passed since the
// connection last ran it (or was opened).
void optimize_statistics_when_due(Database& db);

}  // namespace halvern
