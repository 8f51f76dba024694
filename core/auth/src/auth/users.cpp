/*
 * Turns rows of the users table into User values, checks the input for new accounts, and inserts,
 * lists and looks up accounts. The row readers take columns by position, so the select lists and
 * the readers must change together. Roles are written in lower case and parsed again on each read.
 * insert_user does not run new_account_refusal itself, so a caller that wants those checks has to
 * make them first.
 */
#include "auth/users.hpp"

#include "auth/passwords.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"

namespace halvern::records {

std::string_view role_display_name(UserRole role) {
    switch (role) {
        case UserRole::Supervisor: return "Supervisor";
        case UserRole::Handler: return "Handler";
        case UserRole::Fundraiser: return "Fundraiser";
    }
    // Reached only by a value that matches no case above.
    return "Handler";
}

// Each name must be one that parse_role accepts, otherwise an inserted account could not be read
// back.
std::string_view role_stored_name(UserRole role) {
    switch (role) {
        case UserRole::Supervisor: return "supervisor";
        case UserRole::Handler: return "handler";
        case UserRole::Fundraiser: return "fundraiser";
    }
    return "handler";
}

// Letter case is ignored but spaces are not trimmed: "Handler" gives Handler, while " handler"
// gives nothing.
std::optional<UserRole> parse_role(std::string_view text) {
    // ASCII lower-casing is enough: no non-ASCII character lower-cases into
    // a letter of the three names, so full Unicode folding matches the same texts.
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "supervisor") return UserRole::Supervisor;
    if (lower == "handler") return UserRole::Handler;
    if (lower == "fundraiser") return UserRole::Fundraiser;
    return std::nullopt;
}

}  // namespace halvern::records

namespace halvern {

namespace {

// Reads a user row whose columns after `id`, `username` stand `shift`
// positions later (1 when password_hash is selected third).
DbResult<User> read_user_columns(const Row& row, int shift) {
    // Without a shift the order is id 0, username 1, full_name 2, role 3, four optional texts 4 to
    // 7, created_at 8, is_active 9 and email 10. With a shift of 1, role is at 4 and email at 11.
    const int role_at = 3 + shift;
    auto role_text = row.text(role_at);
    if (!role_text) return std::move(role_text).failure();
    auto role = parse_role(*role_text);
    // An unknown role text fails the whole row instead of falling back to some role.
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

    // The order here must follow the select list, since the index picks the column: for k = 2 and
    // a shift of 1, column 4 + 1 + 2 = 7 goes to k9_breed.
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
    auto email = row.optional_text(10 + shift);
    if (!email) return std::move(email).failure();
    user.email = std::move(*email);
    return user;
}

}  // namespace

DbResult<User> read_user_row(const Row& row) { return read_user_columns(row, 0); }
DbResult<User> read_login_user_row(const Row& row) { return read_user_columns(row, 1); }

// Whether inactive accounts are left out depends on the SQL of the prepared statement; the code
// here does the same as query_user_row.
DbResult<User> query_active_user_row(Statement& statement, const std::string& user_id) {
    return query_one_row(statement, {user_id}, read_user_row);
}

DbResult<User> query_user_row(Statement& statement, const std::string& user_id) {
    return query_one_row(statement, {user_id}, read_user_row);
}

DbResult<User> query_login_user_row(Statement& statement, const std::string& username) {
    return query_one_row(statement, {username}, read_login_user_row);
}

// Returns the first reason to refuse, or nothing when both texts are acceptable. Trimming serves
// only the blank test, so outer spaces in a username are not removed for the caller.
std::optional<std::string> new_account_refusal(std::string_view username, std::string_view password) {
    if (trim_unicode_space(username).empty()) return "Username is required";
    for (std::size_t at = 0; at < username.size();) {
        std::uint32_t c = 0;
        std::size_t length = decode_utf8(username, at, c);
        // This must come before the advance below: adding a length of zero would repeat the same
        // position forever.
        if (length == 0) return "Username must be valid text";
        // Refuses U+0000 to U+001F and U+007F to U+009F. A tab (U+0009) is refused, while é
        // (U+00E9) passes and moves the position on by its two bytes.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return "Username must not contain control characters";
        at += length;
    }
    if (password.empty()) return "Password is required";
    return std::nullopt;
}

CoreResult<User> insert_user(Database& db, const std::string& username, std::string_view password,
                             const std::string& full_name, UserRole role,
                             const std::optional<std::string>& badge_number, const Clock& clock) {
    std::string id = new_uuid_v4();
    // Hashing comes before the insert, so a failure here leaves no row behind.
    auto hash = hash_password(password);
    if (!hash) return std::move(hash).failure();
    std::string created_at = format_rfc3339(clock());
    // A username already taken makes this fail, as there is no conflict clause. The statement does
    // not set is_active, so the row gets the column's default; the User returned below says true
    // and agrees with the row only while that default is active.
    auto inserted = execute_statement(db,
                                      "INSERT INTO users (id, username, password_hash, full_name, role, badge_number, "
                                      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                      {id, username, *hash, full_name, std::string(records::role_stored_name(role)), badge_number, created_at});
    if (!inserted) return std::move(inserted).failure();
    User user;
    user.id = std::move(id);
    user.username = username;
    user.full_name = full_name;
    user.role = role;
    user.badge_number = badge_number;
    user.created_at = std::move(created_at);
    user.is_active = true;
    return user;
}

CoreResult<std::vector<User>> list_users(Database& db) {
    auto statement = prepare_statement(db, "SELECT " + user_columns + " FROM users ORDER BY full_name");
    if (!statement) return std::move(statement).failure();
    return to_core(query_rows(*statement, {}, read_user_row));
}

// Finds inactive accounts too, unlike require_session.
CoreResult<User> get_user_by_id(Database& db, const std::string& id) {
    auto statement = prepare_statement(db, "SELECT " + user_columns + " FROM users WHERE id = ?1");
    if (!statement) return std::move(statement).failure();
    return to_core(query_user_row(*statement, id));
}

}  // namespace halvern
