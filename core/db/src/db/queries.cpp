/*
 * Runs queries that yield a single value, or a pair in one case, and statements with a text
 * parameter. The connection-level query functions prepare a statement, hand a preparation failure
 * straight back, and otherwise pass the statement to the matching reader. The readers go through
 * query_one_row and take their result by position, starting at column 0, so the order of the
 * SELECT list matters.
 */
#include "db/queries.hpp"

namespace halvern {

namespace {

// Puts the fixed text ahead of the extra values: with one extra value, first binds to ?1 and the
// extra to ?2. The copy leaves the caller's list untouched.
SqlValues with_first(const std::string& first, const SqlValues& extra) {
    SqlValues values;
    values.reserve(extra.size() + 1);
    values.emplace_back(first);
    values.insert(values.end(), extra.begin(), extra.end());
    return values;
}

}  // namespace

DbResult<TwoSums> query_two_sums(Statement& statement, const SqlValues& values) {
    // The return type is spelled out because the body returns both failures and a TwoSums, which
    // would not deduce to one type.
    return query_one_row(statement, values, [](const Row& row) -> DbResult<TwoSums> {
        auto first = row.i32(0);
        if (!first) return std::move(first).failure();
        auto second = row.i32(1);
        if (!second) return std::move(second).failure();
        return TwoSums{*first, *second};
    });
}

DbResult<bool> query_column_exists(Statement& statement) {
    auto count = query_one_integer(statement);
    if (!count) return std::move(count).failure();
    return *count > 0;
}

DbResult<bool> query_exists(Statement& statement, const std::string& value) {
    return query_one_row(statement, {value}, [](const Row& row) { return row.boolean(0); });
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

// Reads 64 bits, where query_one_integer is limited to 32, so totals above 2,147,483,647 still
// fit.
DbResult<std::int64_t> query_row_count(Statement& statement, const SqlValues& values) {
    return query_one_row(statement, values, [](const Row& row) { return row.i64(0); });
}

DbResult<bool> column_exists(Database& db, std::string_view sql) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    // The local statement outlives the read, and the answer is returned by value, so nothing
    // refers to the statement once it is destroyed.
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

DbResult<std::string> query_one_text(Statement& statement, const std::string& value) {
    return query_one_row(statement, {value}, [](const Row& row) { return row.text(0); });
}

DbResult<std::string> query_text(Database& db, std::string_view sql, const std::string& value) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    return query_one_text(*statement, value);
}

}  // namespace halvern
