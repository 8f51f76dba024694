// Sessions: sign-in, sign-out and the session check every token-taking
// command runs.
//
// Every function that takes a Database expects its caller to hold the
// AppState lock for the whole command; none takes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/users.hpp"
#include "base/clock.hpp"
#include "db/database.hpp"

namespace halvern {

// What opening a session gives its caller. The token is the secret that the
// page keeps; the database holds only its digest.
struct Session {
    std::string user_id;
    std::string token;
    std::string expires_at;
};

// What sessions.token keeps of a token: its SHA-256 digest in lower-case hex.
// The token itself goes only to the caller.
std::string session_token_digest(std::string_view token);

inline constexpr std::chrono::seconds session_lifetime{86400};

// The user id of a live session: binds the token digest as ?1 and the current
// time as ?2.
DbResult<std::string> query_session_user_id(Statement& statement, const std::string& token_digest,
                                            const std::string& now);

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
// Ends every session of the account except the one of `kept_token` (the
// caller's own, which stays signed in): after its password changes, nobody
// who held the old one stays signed in. The count of deleted rows.
CoreResult<std::int64_t> end_other_sessions(Database& db, const std::string& user_id, std::string_view kept_token);

}  // namespace halvern
