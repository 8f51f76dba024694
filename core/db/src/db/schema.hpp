// The tables and indexes of handler.db, created on every start.
#pragma once

#include "db/database.hpp"

namespace halvern {

// Creates every missing table and index ("IF NOT EXISTS"); existing tables
// stay as they are, except that linked_reports gains training_logs_json.
CoreResult<void> create_schema(Database& db);

// Adds linked_reports.training_logs_json to files made before it existed.
CoreResult<void> ensure_linked_reports_columns(Database& db);

}  // namespace halvern
