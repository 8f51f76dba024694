// Single-value queries and statements with one text parameter. The readers
// take a statement their caller prepared (and finalises); the
// connection-level helpers prepare and finalise their own.
//
// Readers that take `extra` bind those values after their fixed parameters:
// callers whose statements end in a month or year condition pass its value
// there, so that the filter is always a bound parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"

namespace halvern {

struct TwoSums {
    std::int32_t first = 0;
    std::int32_t second = 0;
};

DbResult<TwoSums> query_two_sums(Statement& statement, const SqlValues& values = {});
// A COUNT over pragma_table_info: true when above 0.
DbResult<bool> query_column_exists(Statement& statement);
DbResult<bool> query_exists(Statement& statement, const std::string& value);
DbResult<double> query_one_number_by_text(Statement& statement, const std::string& value,
                                          const SqlValues& extra = {});
DbResult<std::int32_t> query_one_integer(Statement& statement, const SqlValues& values = {});
DbResult<std::int32_t> query_one_integer_by_text(Statement& statement, const std::string& value,
                                                 const SqlValues& extra = {});
DbResult<std::int64_t> query_row_count(Statement& statement, const SqlValues& values = {});
// Column 0 of the first row as text.
DbResult<std::string> query_one_text(Statement& statement, const std::string& value);

// ---- Connection-level helpers ----

DbResult<bool> column_exists(Database& db, std::string_view sql);
DbResult<bool> exists(Database& db, std::string_view sql, const std::string& value);
DbResult<std::int32_t> query_count(Database& db, std::string_view sql, const SqlValues& values = {});
DbResult<std::int32_t> query_count_by_text(Database& db, std::string_view sql, const std::string& value,
                                           const SqlValues& extra = {});
DbResult<std::int64_t> row_count(Database& db, std::string_view sql);
DbResult<std::string> query_text(Database& db, std::string_view sql, const std::string& value);

// A statement with exactly one text parameter (DELETE ... WHERE id = ?1).
DbResult<std::int64_t> execute_with_text_param(Database& db, std::string_view sql, const std::string& value);

}  // namespace halvern
