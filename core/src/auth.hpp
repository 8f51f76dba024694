// Accounts, passwords and sessions: identifiers, the one timestamp form,
// Argon2id password hashes, users and the session check every token-taking
// command runs.
//
// Every function that takes a Database expects its caller to hold the
// AppState lock for the whole command; none takes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.hpp"
#include "records/users.hpp"
#include "row_readers.hpp"

namespace halvern {

// What opening a session gives its caller. The token is the secret that the
// page keeps; the database holds only its digest.
struct Session {
    std::string user_id;
    std::string token;
    std::string expires_at;
};

using TimePoint = std::chrono::system_clock::time_point;
// The current UTC time; tests hand in a clock of their own.
using Clock = std::function<TimePoint()>;
TimePoint system_now();

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00": the fraction only
// when not zero, in the fewest of 3, 6 or 9 digits that hold it exactly, so
// stored times order correctly as text.
std::string format_rfc3339(TimePoint time);

// A random UUID version 4 in lower-case hyphenated form (36 characters).
std::string new_uuid_v4();

// Argon2id (v19, m=19456, t=2, p=1, 32-byte output) PHC string with a fresh
// 16-byte salt.
CoreResult<std::string> hash_password(std::string_view password);
// Whether the password matches a stored PHC string of any Argon2 variant and
// parameters; a text that is no PHC string is an error.
CoreResult<bool> verify_password(std::string_view password, std::string_view stored);

// What sessions.token keeps of a token: its SHA-256 digest in lower-case hex.
// The token itself goes only to the caller.
std::string session_token_digest(std::string_view token);

inline constexpr std::chrono::seconds session_lifetime{86400};

CoreResult<User> insert_user(Database& db, const std::string& username, std::string_view password,
                             const std::string& full_name, UserRole role,
                             const std::optional<std::string>& badge_number, const Clock& clock = system_now);
// Every account, inactive ones included, by full_name (byte order).
CoreResult<std::vector<User>> list_users(Database& db);
// One account by id, active or not.
CoreResult<User> get_user_by_id(Database& db, const std::string& id);

// Opens a 24-hour session for the account.
CoreResult<Session> create_session(Database& db, const std::string& user_id, const Clock& clock = system_now);
// The signed-in account of a token: an unknown token, an expired session and
// an inactive account all give "SQLite error: Query returned no rows".
CoreResult<User> require_session(Database& db, std::string_view token, const Clock& clock = system_now);

struct LoginResult {
    User user;
    Session session;
};
// Checks the password of an active account and opens a session for it.
CoreResult<LoginResult> login_authenticate(Database& db, const std::string& username, std::string_view password,
                                           const Clock& clock = system_now);
// Ends the session of a token; the count of deleted rows.
CoreResult<std::int64_t> logout_delete_session(Database& db, std::string_view token);

}  // namespace halvern
