// The opening of every command body, written once: lock the database, check
// the session, check the role; and the one way a failed step becomes the
// answer's text.
//
//   Result<Team> get_team_by_id(const std::string& token, const std::string& team_id, AppState& state) {
//       auto access = access_signed_in(state, token);
//       if (!access) return access.failure();          // lock or session refused
//       auto team = read_team(access->db(), team_id);
//       if (!team) return fail_step("Team not found: ", team);
//       return std::move(*team);
//   }
//
//   auto access = access_with_role(state, token, UserRole::Supervisor, "Only supervisors can delete teams");
//   auto access = access_database(state);               // commands without a session
//
// Refusals, in the order they are checked:
//   - the lock fails: its text ("poisoned lock: ..."), behind `lock_prefix`
//     when the body gives one (e.g. "Database lock failed: ");
//   - the session is unusable: "Unauthorized: " and the session's error;
//   - the caller lacks the role: the body's own `refusal` sentence.
#pragma once

#include <string>
#include <string_view>

#include "auth/users.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "db/app_state.hpp"
#include "db/database.hpp"

namespace halvern {

// What a body holds while it runs: the database lock (released when the
// Access goes), one read transaction that the body's reads share (ended
// before the lock is released; writes still commit on their own), and,
// after a session check, the signed-in caller.
struct Access {
    Guarded<Database>::Guard lock;
    SharedReads reads;
    User caller;

    Database& db() { return *lock; }
};

Result<Access> access_database(AppState& state, std::string_view lock_prefix = {});
Result<Access> access_signed_in(AppState& state, std::string_view token, std::string_view lock_prefix = {});
Result<Access> access_with_role(AppState& state, std::string_view token, UserRole role, std::string_view refusal,
                                std::string_view lock_prefix = {});
// The lock, then the session, for the areas whose failed session check
// answers the session's own text, with no "Unauthorized: " in front of it.
Result<Access> access_session_unprefixed(AppState& state, std::string_view token);

// The text of any error the layers below give (a text, a DatabaseError, a CoreError).
template <class E>
std::string error_text(const E& error) {
    if constexpr (requires { error.text(); }) {
        return std::string(error.text());
    } else {
        return std::string(error);
    }
}

// A failed step as the answer's error: the step's words, then the cause.
//   if (!user) return fail_step("Failed to create user: ", user);
//   if (!rows) return fail_step(rows);
template <class T, class E>
Failure<std::string> fail_step(std::string_view prefix, const Result<T, E>& failed) {
    return fail(std::string(prefix) + error_text(failed.error()));
}
template <class T, class E>
Failure<std::string> fail_step(const Result<T, E>& failed) {
    return fail(error_text(failed.error()));
}

}  // namespace halvern
