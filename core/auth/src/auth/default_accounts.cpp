#include "auth/default_accounts.hpp"

#include <cstdlib>

#include "auth/passwords.hpp"
#include "auth/users.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "db/queries.hpp"

#ifndef HALVERN_DEFAULT_ACCOUNT_PASSWORD_BUILD
#define HALVERN_DEFAULT_ACCOUNT_PASSWORD_BUILD ""
#endif

namespace halvern {

std::string default_account_password() {
    if (const char* value = std::getenv("HALVERN_DEFAULT_ACCOUNT_PASSWORD"); value && *value) return value;
    std::string built = HALVERN_DEFAULT_ACCOUNT_PASSWORD_BUILD;
    if (!built.empty()) return built;
    return new_uuid_v4() + new_uuid_v4();
}

CoreResult<void> ensure_default_user(Database& db, const std::string& initial_password,
                                     const std::string& created_at, const std::string& username,
                                     const std::string& full_name, const std::string& role) {
    // A failed test counts as missing; the insert below adds nothing when
    // the account exists after all.
    auto present = exists(db, "SELECT EXISTS(SELECT 1 FROM users WHERE username = ?1)", username);
    if (present && *present) return {};

    log_line("Creating default ", role, " user...");
    std::string id = new_uuid_v4();
    auto hash = hash_password(initial_password);
    if (!hash) return fail(CoreError::invalid_data("Failed to hash password: " + hash.error().text()));
    // Another start on the same data folder may seed at the same moment:
    // whichever inserts first makes the account, and the other goes on.
    auto inserted = execute_statement(db,
                                      "INSERT INTO users (id, username, password_hash, full_name, role, created_at, "
                                      "is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                                      "ON CONFLICT(username) DO NOTHING",
                                      {id, username, *hash, full_name, role, created_at, 1});
    if (!inserted) return std::move(inserted).failure();
    if (*inserted == 0) return {};
    log_line("\u2705 Default ", role, " user created (username: ", username, ")");
    return {};
}

CoreResult<void> seed_default_users(Database& db, const std::string& initial_password) {
    const std::string created_at = format_rfc3339(system_now());
    struct Account {
        const char* username;
        const char* full_name;
        const char* role;
    };
    static constexpr Account accounts[] = {
        {"admin", "Administrator", "supervisor"},
        {"handler", "Test Handler", "handler"},
        {"fundraiser", "Test Fundraiser", "fundraiser"},
    };
    for (const auto& account : accounts) {
        if (auto done = ensure_default_user(db, initial_password, created_at, account.username, account.full_name,
                                            account.role);
            !done)
            return done;
    }
    return {};
}

}  // namespace halvern
