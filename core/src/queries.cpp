/*
 * Runs SQL statements and turns a single result row into typed values, or hands on the first
 * error. The functions that take a Statement read columns by position, so the SQL text and its
 * reader must agree on column order. Those that take a Database prepare the SQL first and stop if
 * that fails; the reading ones then pass their local statement to a row reader. Writes either go
 * through execute_statement or bind and run a statement themselves.
 */
#include "queries.hpp"

#include "row_readers.hpp"

namespace halvern {

namespace {

// Puts the text value ahead of the extra ones, so it belongs to ?1 and the extras start at ?2:
// "T1" with {2024, 3} gives {"T1", 2024, 3}. An empty extra leaves just the one value.
SqlValues with_first(const std::string& first, const SqlValues& extra) {
    SqlValues values;
    values.reserve(extra.size() + 1);
    values.emplace_back(first);
    values.insert(values.end(), extra.begin(), extra.end());
    return values;
}

}  // namespace

DbResult<K9TrainingFileLists> query_k9_training_file_lists(Statement& statement, const std::string& log_id) {
    return query_one_row(statement, {log_id}, [](const Row& row) -> DbResult<K9TrainingFileLists> {
        K9TrainingFileLists lists;
        // The order of these pointers is the column order the SELECT must keep: documents, photos,
        // videos. Swapping two would still compile and put one list under another's name. A column
        // that fails to read ends the loop, and the lists filled so far are dropped.
        std::string* fields[] = {&lists.document_files, &lists.photo_files, &lists.video_files};
        for (int k = 0; k < 3; ++k) {
            auto value = row.text_or_empty(k);
            if (!value) return std::move(value).failure();
            *fields[k] = std::move(*value);
        }
        return lists;
    });
}

DbResult<TeamNames> query_team_names(Statement& statement, const std::string& team_id) {
    return query_one_row(statement, {team_id}, [](const Row& row) -> DbResult<TeamNames> {
        auto handler = row.text(0);
        if (!handler) return std::move(handler).failure();
        auto k9 = row.text(1);
        if (!k9) return std::move(k9).failure();
        return TeamNames{std::move(*handler), std::move(*k9)};
    });
}

// Both columns must read as 32-bit integers, otherwise the error is returned and no half-filled
// pair. In SQLite, SUM over no rows gives NULL and not 0, so the SQL decides what an empty set
// looks like here.
DbResult<TwoSums> query_two_sums(Statement& statement, const SqlValues& values) {
    return query_one_row(statement, values, [](const Row& row) -> DbResult<TwoSums> {
        auto first = row.i32(0);
        if (!first) return std::move(first).failure();
        auto second = row.i32(1);
        if (!second) return std::move(second).failure();
        return TwoSums{*first, *second};
    });
}

// Expects SQL whose first column is a count, and binds no values of its own: 0 gives false, 1 or
// more gives true.
DbResult<bool> query_column_exists(Statement& statement) {
    auto count = query_one_integer(statement);
    if (!count) return std::move(count).failure();
    return *count > 0;
}

// Reads the answer from column 0, so the SQL must produce a row even for a miss, as SELECT
// EXISTS(...) does.
DbResult<bool> query_exists(Statement& statement, const std::string& value) {
    return query_one_row(statement, {value}, [](const Row& row) { return row.boolean(0); });
}

// The columns are ignored, since finding a row is itself the answer. The reader never yields
// false, so a team that is not this handler's shows up as whatever query_one_row gives for no row.
DbResult<bool> query_team_of_handler(Statement& statement, const std::string& team_id,
                                     const std::string& handler_name) {
    return query_one_row(statement, {team_id, handler_name}, [](const Row&) -> DbResult<bool> { return true; });
}

DbResult<double> query_one_number_by_text(Statement& statement, const std::string& value, const SqlValues& extra) {
    return query_one_row(statement, with_first(value, extra), [](const Row& row) { return row.number(0); });
}

DbResult<std::int32_t> query_one_integer(Statement& statement, const SqlValues& values) {
    return query_one_row(statement, values, [](const Row& row) { return row.i32(0); });
}

DbResult<std::int32_t> query_one_integer_by_text(Statement& statement, const std::string& value,
                                                 const SqlValues& extra) {
    return query_one_row(statement, with_first(value, extra), [](const Row& row) { return row.i32(0); });
}

// Reads 64 bits where query_one_integer reads 32, so a count above 2,147,483,647 still fits.
DbResult<std::int64_t> query_row_count(Statement& statement, const SqlValues& values) {
    return query_one_row(statement, values, [](const Row& row) { return row.i64(0); });
}

DbResult<bool> column_exists(Database& db, std::string_view sql) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    return query_column_exists(*statement);
}

DbResult<bool> exists(Database& db, std::string_view sql, const std::string& value) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    return query_exists(*statement, value);
}

DbResult<std::int32_t> query_count(Database& db, std::string_view sql, const SqlValues& values) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    return query_one_integer(*statement, values);
}

DbResult<std::int32_t> query_count_by_text(Database& db, std::string_view sql, const std::string& value,
                                           const SqlValues& extra) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    return query_one_integer_by_text(*statement, value, extra);
}

DbResult<std::int64_t> row_count(Database& db, std::string_view sql) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    return query_row_count(*statement);
}

DbResult<std::int64_t> execute_with_text_param(Database& db, std::string_view sql, const std::string& value) {
    return execute_statement(db, sql, {value});
}

DbResult<std::int64_t> execute_annual_certification_write(Database& db, std::string_view sql,
                                                          const SqlValues& values) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    // The values must be bound before execute_prepared, which receives only the statement. A
    // failed bind returns here, so nothing has been written by then.
    if (auto bound = bind_parameter_list(*statement, values); !bound) return std::move(bound).failure();
    return execute_prepared(*statement);
}

// Also sets is_active to 1, so a reset reopens an inactive account. The hash is stored as given,
// so the caller must have hashed the password already. Rows in other tables, open sessions
// included, are not touched by this UPDATE.
DbResult<std::int64_t> execute_password_reset(Database& db, const std::string& password_hash,
                                              const std::string& user_id) {
    return execute_statement(db, "UPDATE users SET password_hash = ?1, is_active = 1 WHERE id = ?2",
                             {password_hash, user_id});
}

// Overwrites all four columns each time, so a missing breed does not keep the old one; the caller
// must pass the full new state. The values follow ?1 to ?5, which puts team_id last.
DbResult<std::int64_t> execute_k9_update(Database& db, const std::string& k9_name,
                                         const std::optional<std::string>& breed, const std::string& status,
                                         const std::string& updated_at, const std::string& team_id) {
    return execute_statement(db,
                             "UPDATE teams SET k9_name = ?1, breed = ?2, status = ?3, updated_at = ?4 WHERE id = ?5",
                             {k9_name, breed, status, updated_at, team_id});
}

// The column list is joined into the SQL text because names cannot be bound, while the id goes in
// as ?1. query_my_k9_row reads by that list, so the two must change together. Only the id is
// matched, not the handler.
DbResult<Team> query_my_k9(Database& db, const std::string& team_id) {
    auto statement = prepare_statement(db, std::string("SELECT ") + team_columns + " FROM teams WHERE id = ?1");
    if (!statement) return std::move(statement).failure();
    return query_my_k9_row(*statement, team_id);
}

}  // namespace halvern
