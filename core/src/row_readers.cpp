/*
 * Reads single rows into users, teams and plain texts. The query functions bind their texts
 * through query_one_row and hand it a mapping that picks columns by position, so a statement must
 * select its columns in the order of the matching list in the header. Failures come back as
 * results: a mapping returns at the first column that fails, and the partly filled record is
 * dropped.
 */
#include "row_readers.hpp"

namespace halvern {

namespace {

// Reads a user row whose columns after `id`, `username` stand `shift`
// positions later (1 when password_hash is selected third).
DbResult<User> read_user_columns(const Row& row, int shift) {
    // Without the hash the role is column 3; with password_hash at position 2 it moves to 4.
    const int role_at = 3 + shift;
    auto role_text = row.text(role_at);
    if (!role_text) return std::move(role_text).failure();
    auto role = parse_role(*role_text);
    // An unknown role text fails the whole row, so the account never falls back to the default
    // Handler.
    if (!role) return fail(DatabaseError::invalid_query());

    User user;
    user.role = *role;
    auto id = row.text(0);
    if (!id) return std::move(id).failure();
    user.id = std::move(*id);
    auto username = row.text(1);
    if (!username) return std::move(username).failure();
    user.username = std::move(*username);
    auto full_name = row.text(2 + shift);
    if (!full_name) return std::move(full_name).failure();
    user.full_name = std::move(*full_name);

    // Array order must match column order: k9_certification, at k = 3, comes from column 7, or 8
    // when shifted.
    std::optional<std::string>* optionals[] = {&user.badge_number, &user.k9_name, &user.k9_breed,
                                               &user.k9_certification};
    for (int k = 0; k < 4; ++k) {
        auto value = row.optional_text(4 + shift + k);
        if (!value) return std::move(value).failure();
        *optionals[k] = std::move(*value);
    }
    auto created_at = row.text(8 + shift);
    if (!created_at) return std::move(created_at).failure();
    user.created_at = std::move(*created_at);
    auto active = row.boolean(9 + shift);
    if (!active) return std::move(active).failure();
    user.is_active = *active;
    // Selected last, after is_active, so it cannot join the loop over the other optional columns.
    auto email = row.optional_text(10 + shift);
    if (!email) return std::move(email).failure();
    user.email = std::move(*email);
    return user;
}

}  // namespace

DbResult<User> read_user_row(const Row& row) { return read_user_columns(row, 0); }
DbResult<User> read_login_user_row(const Row& row) { return read_user_columns(row, 1); }

DbResult<Team> map_my_k9_row(const Row& row) {
    Team team;
    // Read ahead of column 0, so if both are bad the caller gets the error of column 9.
    auto specialties = row.text_list(9);
    if (!specialties) return std::move(specialties).failure();
    team.specialties = std::move(*specialties);

    std::string* required[] = {&team.id, &team.handler_name, &team.k9_name};
    for (int k = 0; k < 3; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *required[k] = std::move(*value);
    }
    std::optional<std::string>* optionals[] = {&team.photo_path, &team.breed, &team.k9_birthdate,
                                               &team.k9_purchase_date, &team.supplier_info};
    for (int k = 0; k < 5; ++k) {
        auto value = row.optional_text(3 + k);
        if (!value) return std::move(value).failure();
        *optionals[k] = std::move(*value);
    }
    std::string* rest[] = {&team.status, &team.created_at, &team.updated_at};
    // Column 9 is left out because specialties has already been taken from it.
    const int rest_at[] = {8, 10, 11};
    for (int k = 0; k < 3; ++k) {
        auto value = row.text(rest_at[k]);
        if (!value) return std::move(value).failure();
        *rest[k] = std::move(*value);
    }
    return team;
}

DbResult<std::string> query_session_user_id(Statement& statement, const std::string& token_digest,
                                            const std::string& now) {
    // The digest is ?1 and now is ?2; how now limits the session is up to the caller's SQL.
    return query_one_row(statement, {token_digest, now}, [](const Row& row) { return row.text(0); });
}

// Does not look at is_active itself: leaving out inactive accounts is the statement's task.
DbResult<User> query_active_user_row(Statement& statement, const std::string& user_id) {
    return query_one_row(statement, {user_id}, read_user_row);
}

DbResult<User> query_user_row(Statement& statement, const std::string& user_id) {
    return query_one_row(statement, {user_id}, read_user_row);
}

// The statement must select login_user_columns; with user_columns, each column from full_name on
// would be read one place off.
DbResult<User> query_login_user_row(Statement& statement, const std::string& username) {
    return query_one_row(statement, {username}, read_login_user_row);
}

DbResult<Team> query_team_row(Statement& statement, const std::string& team_id) {
    return query_one_row(statement, {team_id}, read_team_row);
}

DbResult<Team> query_my_k9_row(Statement& statement, const std::string& team_id) {
    return query_one_row(statement, {team_id}, map_my_k9_row);
}

DbResult<std::optional<std::string>> query_team_owner(Statement& statement, const std::string& team_id) {
    // Two levels to check: the result first, for a missing team, then the optional, for a NULL
    // owner.
    return query_one_row(statement, {team_id}, [](const Row& row) { return row.optional_text(0); });
}

DbResult<std::string> query_one_text(Statement& statement, const std::string& value) {
    return query_one_row(statement, {value}, [](const Row& row) { return row.text(0); });
}

DbResult<std::string> query_text(Database& db, std::string_view sql, const std::string& value) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    // The text is returned as an owning string, so it outlives the local statement.
    return query_one_text(*statement, value);
}

}  // namespace halvern
