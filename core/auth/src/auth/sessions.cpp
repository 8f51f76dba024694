/*
 * Opens, checks and ends sign-in sessions stored as rows of the sessions table. A sign-in finds
 * the active account, verifies the password against its stored hash and only then inserts a row.
 * Later calls pass the plain token, which is digested again and matched in SQL; this works because
 * the digest has no salt, so one token gives one digest.
 */
#include "auth/sessions.hpp"

#include <botan/hash.h>
#include <botan/hex.h>

#include "auth/passwords.hpp"
#include "base/uuid.hpp"
#include "db/queries.hpp"

namespace halvern {

namespace {

// Opens the session row; the token's digest is what the table keeps.
CoreResult<Session> open_session(Database& db, const std::string& user_id, const Clock& clock) {
    std::string id = new_uuid_v4();
    std::string token = new_uuid_v4();
    // Both times are stored as text, and require_session compares expires_at with text from the
    // same formatter, so the two must keep one format whose text order follows time. With a
    // lifetime of 86400 seconds, a session opened at noon ends at noon the next day.
    std::string expires_at = format_rfc3339(clock() + session_lifetime);
    std::string created_at = format_rfc3339(clock());
    auto inserted = execute_statement(
        db, "INSERT INTO sessions (id, user_id, token, expires_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        {id, user_id, session_token_digest(token), expires_at, created_at});
    if (!inserted) return std::move(inserted).failure();
    return Session{user_id, std::move(token), std::move(expires_at)};
}

}  // namespace

DbResult<std::string> query_session_user_id(Statement& statement, const std::string& token_digest,
                                            const std::string& now) {
    return query_one_row(statement, {token_digest, now}, [](const Row& row) { return row.text(0); });
}

std::string session_token_digest(std::string_view token) {
    // Throws, instead of returning a failure, when the Botan build has no SHA-256. Another digest
    // here would leave the rows already stored unmatched.
    auto sha256 = Botan::HashFunction::create_or_throw("SHA-256");
    sha256->update(reinterpret_cast<const std::uint8_t*>(token.data()), token.size());
    return Botan::hex_encode(sha256->final(), false);
}

CoreResult<Session> create_session(Database& db, const std::string& user_id, const Clock& clock) {
    return open_session(db, user_id, clock);
}

CoreResult<User> require_session(Database& db, std::string_view token, const Clock& clock) {
    std::string now = format_rfc3339(clock());
    // The comparison is strict: a session whose expires_at equals the current time has already
    // ended.
    auto sessions = prepare_statement(db, "SELECT user_id FROM sessions WHERE token = ?1 AND expires_at > ?2");
    if (!sessions) return std::move(sessions).failure();
    auto user_id = query_session_user_id(*sessions, session_token_digest(token), now);
    if (!user_id) return std::move(user_id).failure();
    // The account is read afresh on each check, so clearing is_active shuts out its open sessions
    // without deleting their rows.
    auto users = prepare_statement(db, "SELECT " + user_columns + " FROM users WHERE id = ?1 AND is_active = 1");
    if (!users) return std::move(users).failure();
    return to_core(query_active_user_row(*users, *user_id));
}

CoreResult<LoginResult> login_authenticate(Database& db, const std::string& username, std::string_view password,
                                           const Clock& clock) {
    auto login = prepare_statement(db, "SELECT " + login_user_columns +
                                           " FROM users WHERE username = ?1 AND is_active = 1");
    if (!login) return std::move(login).failure();
    auto user = query_login_user_row(*login, username);
    if (!user) return std::move(user).failure();
    // The login row reader steps over password_hash, so the hash is fetched separately by id.
    auto stored = query_text(db, "SELECT password_hash FROM users WHERE id = ?1", user->id);
    if (!stored) return std::move(stored).failure();
    auto matches = verify_password(password, *stored);
    if (!matches) return std::move(matches).failure();
    if (!*matches) return fail(CoreError::invalid_data("Invalid credentials"));
    auto session = open_session(db, user->id, clock);
    if (!session) return std::move(session).failure();
    return LoginResult{std::move(*user), std::move(*session)};
}

CoreResult<std::int64_t> logout_delete_session(Database& db, std::string_view token) {
    return to_core(execute_statement(db, "DELETE FROM sessions WHERE token = ?1", {session_token_digest(token)}));
}

// If the kept token matches no row, every session of the account is deleted.
CoreResult<std::int64_t> end_other_sessions(Database& db, const std::string& user_id, std::string_view kept_token) {
    return to_core(execute_statement(db, "DELETE FROM sessions WHERE user_id = ?1 AND token <> ?2",
                                     {user_id, session_token_digest(kept_token)}));
}

}  // namespace halvern
