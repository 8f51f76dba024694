// Single-value queries, and the fixed statements of the access layer that
// commands share. The readers take a statement their caller prepared (and
// finalises); the connection-level helpers prepare and finalise their own.
//
// Readers that take `extra` bind those values after their fixed parameters:
// callers whose statements end in a month or year condition pass its value
// there, so that the filter is always a bound parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database.hpp"
#include "records/users.hpp"

namespace halvern {

using records::Team;

struct K9TrainingFileLists {
    std::string document_files;
    std::string photo_files;
    std::string video_files;
};

struct TeamNames {
    std::string handler_name;
    std::string k9_name;
};

struct TwoSums {
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// Columns 0 to 2 as text, NULL giving the empty text.
DbResult<K9TrainingFileLists> query_k9_training_file_lists(Statement& statement, const std::string& log_id);
DbResult<TeamNames> query_team_names(Statement& statement, const std::string& team_id);
DbResult<TwoSums> query_two_sums(Statement& statement, const SqlValues& values = {});
// A COUNT over pragma_table_info: true when above 0.
DbResult<bool> query_column_exists(Statement& statement);
DbResult<bool> query_exists(Statement& statement, const std::string& value);
// True when a row exists; no row is the no-row error, never false.
DbResult<bool> query_team_of_handler(Statement& statement, const std::string& team_id,
                                     const std::string& handler_name);
DbResult<double> query_one_number_by_text(Statement& statement, const std::string& value,
                                          const SqlValues& extra = {});
DbResult<std::int32_t> query_one_integer(Statement& statement, const SqlValues& values = {});
DbResult<std::int32_t> query_one_integer_by_text(Statement& statement, const std::string& value,
                                                 const SqlValues& extra = {});
DbResult<std::int64_t> query_row_count(Statement& statement, const SqlValues& values = {});

// ---- Connection-level helpers ----

DbResult<bool> column_exists(Database& db, std::string_view sql);
DbResult<bool> exists(Database& db, std::string_view sql, const std::string& value);
DbResult<std::int32_t> query_count(Database& db, std::string_view sql, const SqlValues& values = {});
DbResult<std::int32_t> query_count_by_text(Database& db, std::string_view sql, const std::string& value,
                                           const SqlValues& extra = {});
DbResult<std::int64_t> row_count(Database& db, std::string_view sql);

// ---- Fixed statements ----

// A statement with exactly one text parameter (DELETE ... WHERE id = ?1).
DbResult<std::int64_t> execute_with_text_param(Database& db, std::string_view sql, const std::string& value);
// An insert or update of annual_certifications whose values are a list of
// run-time length.
DbResult<std::int64_t> execute_annual_certification_write(Database& db, std::string_view sql,
                                                          const SqlValues& values);
DbResult<std::int64_t> execute_password_reset(Database& db, const std::string& password_hash,
                                              const std::string& user_id);
DbResult<std::int64_t> execute_k9_update(Database& db, const std::string& k9_name,
                                         const std::optional<std::string>& breed, const std::string& status,
                                         const std::string& updated_at, const std::string& team_id);
// Reads a team back by id with the K9 row mapping.
DbResult<Team> query_my_k9(Database& db, const std::string& team_id);

}  // namespace halvern
