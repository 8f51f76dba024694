// One-row readers of accounts, sessions and teams. Each takes a statement its
// caller prepared (and finalises), binds the parameter texts as ?1 and ?2,
// steps once and reads the first row; a missing row is "Query returned no
// rows", never an absent value.
#pragma once

#include <optional>
#include <string>

#include "database.hpp"
#include "records/users.hpp"

namespace halvern {

using records::parse_role;
using records::Team;
using records::User;
using records::UserRole;

// The columns of a User, in the order the user reader takes them apart.
inline constexpr const char* user_columns =
    "id, username, full_name, role, badge_number, k9_name, k9_breed, k9_certification, created_at, is_active, email";
// The same with password_hash third (selected, never read).
inline constexpr const char* login_user_columns =
    "id, username, password_hash, full_name, role, badge_number, k9_name, k9_breed, k9_certification, created_at, "
    "is_active, email";
// The twelve columns of a Team.
inline constexpr const char* team_columns =
    "id, handler_name, k9_name, photo_path, breed, k9_birthdate, k9_purchase_date, supplier_info, status, "
    "specialties, created_at, updated_at";

// Row mappings: the role (or specialties) first, then the other columns in
// position order; the first failing column decides the error.
DbResult<User> read_user_row(const Row& row);
DbResult<User> read_login_user_row(const Row& row);
DbResult<Team> map_my_k9_row(const Row& row);
inline DbResult<Team> read_team_row(const Row& row) { return map_my_k9_row(row); }

DbResult<std::string> query_session_user_id(Statement& statement, const std::string& token_digest,
                                            const std::string& now);
DbResult<User> query_active_user_row(Statement& statement, const std::string& user_id);
DbResult<User> query_user_row(Statement& statement, const std::string& user_id);
DbResult<User> query_login_user_row(Statement& statement, const std::string& username);
DbResult<Team> query_team_row(Statement& statement, const std::string& team_id);
DbResult<Team> query_my_k9_row(Statement& statement, const std::string& team_id);
// teams.handler_id as optional text: an existing team without a handler
// gives an absent owner.
DbResult<std::optional<std::string>> query_team_owner(Statement& statement, const std::string& team_id);
// Column 0 of the first row as text.
DbResult<std::string> query_one_text(Statement& statement, const std::string& value);

// Connection-level form of query_one_text: prepares, reads and finalises.
DbResult<std::string> query_text(Database& db, std::string_view sql, const std::string& value);

}  // namespace halvern
