// One-row readers of the five field-activity tables: what an update answers
// is the row read back by its id. Each takes a statement its caller prepared
// from the matching select (and finalises), binds the id as ?1, steps once
// and reads the columns in position order; the first failing column decides
// the error, a missing row is "Query returned no rows".
#pragma once

#include <string>

#include "db/database.hpp"
#include "records/activities.hpp"

namespace halvern {

// The select of each reader, columns in the order the reader takes them.
extern const char* const patrol_search_row_sql;
extern const char* const track_row_sql;
extern const char* const detection_row_sql;
extern const char* const handler_activity_row_sql;
extern const char* const handler_protection_row_sql;

DbResult<records::PatrolSearch> query_patrol_search_row(Statement& statement, const std::string& id);
DbResult<records::Track> query_track_row(Statement& statement, const std::string& id);
DbResult<records::Detection> query_detection_row(Statement& statement, const std::string& id);
DbResult<records::HandlerActivity> query_handler_activity_row(Statement& statement, const std::string& id);
DbResult<records::HandlerProtection> query_handler_protection_row(Statement& statement, const std::string& id);

// A stored flag: an INTEGER in the 32-bit range, true when not 0.
DbResult<bool> read_flag(const Row& row, int index);

}  // namespace halvern
