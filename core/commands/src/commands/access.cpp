/*
 * Builds the Access that a command body works through, each function adding one check to the one
 * before. The lock comes first because the session is read from the locked database, and the role
 * is compared last, on the caller the session gave. An early return drops the Access and with it
 * the lock.
 */
#include "commands/access.hpp"

#include <utility>

#include "auth/sessions.hpp"
#include "db/statistics.hpp"

namespace halvern {

Result<Access> access_database(AppState& state, std::string_view lock_prefix) {
    auto lock = state.db.lock();
    if (!lock) return fail(std::string(lock_prefix) + lock.error());
    // Taken before the guard is moved out of `lock`, because the SharedReads below still needs the
    // database.
    Database& db = **lock;
    // A long run keeps its statistics current between two commands' work.
    optimize_statistics_when_due(db);
    return Access{std::move(*lock), SharedReads(db), User{}};
}

Result<Access> access_signed_in(AppState& state, std::string_view token, std::string_view lock_prefix) {
    auto access = access_database(state, lock_prefix);
    if (!access) return access.failure();
    auto caller = require_session(access->db(), token);
    if (!caller) return fail_step("Unauthorized: ", caller);
    access->caller = std::move(*caller);
    return access;
}

Result<Access> access_session_unprefixed(AppState& state, std::string_view token) {
    auto access = access_database(state);
    if (!access) return access.failure();
    auto caller = require_session(access->db(), token);
    if (!caller) return fail_step(caller);
    access->caller = std::move(*caller);
    return access;
}

Result<Access> access_with_role(AppState& state, std::string_view token, UserRole role, std::string_view refusal,
                                std::string_view lock_prefix) {
    auto access = access_signed_in(state, token, lock_prefix);
    if (!access) return access;
    // Roles are compared for equality, so no role includes another.
    if (access->caller.role != role) return fail(std::string(refusal));
    return access;
}

}  // namespace halvern
