// Accounts: the User as commands see it, its role, the one column list of
// the users table and its row reader, and the account statements that sign-in
// and the user commands share.
//
// Every function that takes a Database expects its caller to hold the
// AppState lock for the whole command; none takes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "db/database.hpp"

namespace halvern::records {

enum class UserRole { Supervisor, Handler, Fundraiser };

// "Supervisor", "Handler" or "Fundraiser": the form in which results carry a role.
std::string_view role_display_name(UserRole role);
// The lower-case form kept in `users.role`.
std::string_view role_stored_name(UserRole role);
// Reads a role name in any letter case, untrimmed; any other text is no role.
std::optional<UserRole> parse_role(std::string_view text);

// A user account as commands see it; the password hash is never part of it.
struct User {
    std::string id;
    std::string username;
    std::string full_name;
    UserRole role = UserRole::Handler;
    std::optional<std::string> badge_number;
    std::optional<std::string> k9_name;
    std::optional<std::string> k9_breed;
    std::optional<std::string> k9_certification;
    std::optional<std::string> email;
    std::string created_at;
    bool is_active = true;
};

}  // namespace halvern::records

namespace halvern {

using records::parse_role;
using records::User;
using records::UserRole;

// The one column list of the users table: the columns of a User, in the
// order the user reader takes them apart.
inline const std::string user_columns =
    "id, username, full_name, role, badge_number, k9_name, k9_breed, k9_certification, created_at, is_active, email";
// The same with password_hash third (selected, never read).
inline const std::string login_user_columns = "id, username, password_hash" + user_columns.substr(12);

// Row mappings: the role first, then the other columns in position order;
// the first failing column decides the error.
DbResult<User> read_user_row(const Row& row);
DbResult<User> read_login_user_row(const Row& row);

// One-row readers: bind the parameter as ?1, step once and read the first
// row; a missing row is "Query returned no rows", never an absent value.
DbResult<User> query_active_user_row(Statement& statement, const std::string& user_id);
DbResult<User> query_user_row(Statement& statement, const std::string& user_id);
DbResult<User> query_login_user_row(Statement& statement, const std::string& username);

// Why a new account cannot have this name and password, or none: the name
// must hold something besides white space and no control character (it is
// shown and logged as one line), and the password must not be empty (it
// would sign in with nothing typed).
std::optional<std::string> new_account_refusal(std::string_view username, std::string_view password);

CoreResult<User> insert_user(Database& db, const std::string& username, std::string_view password,
                             const std::string& full_name, UserRole role,
                             const std::optional<std::string>& badge_number, const Clock& clock = system_now);
// Every account, inactive ones included, by full_name (byte order).
CoreResult<std::vector<User>> list_users(Database& db);
// One account by id, active or not.
CoreResult<User> get_user_by_id(Database& db, const std::string& id);

}  // namespace halvern
