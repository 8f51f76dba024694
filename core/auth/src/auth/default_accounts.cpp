#include "auth/default_accounts.hpp"

#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

struct Account {
    const char* username;
    const char* full_name;
    const char* role;
};

constexpr Account default_accounts[] = {
    {"admin", "Administrator", "supervisor"},
    {"handler", "Test Handler", "handler"},
    {"fundraiser", "Test Fundraiser", "fundraiser"},
};

// A failed test counts as missing; the insert adds nothing when the account
// exists after all.
bool is_missing(Database& db, const std::string& username) {
    auto present = exists(db, "SELECT EXISTS(SELECT 1 FROM users WHERE username = ?1)", username);
    return !(present && *present);
}

// Creates a missing account from its hash (or the hashing error).
CoreResult<void> create_default_user(Database& db, CoreResult<std::string> hash, const std::string& created_at,
                                     const std::string& username, const std::string& full_name,
                                     const std::string& role) {
    log_line("Creating default ", role, " user...");
    std::string id = new_uuid_v4();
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

}  // namespace

DefaultAccountHashes::DefaultAccountHashes(const std::string& initial_password)
    : hashes_(std::size(default_accounts)) {
    for (auto& hash : hashes_) {
        try {
            threads_.emplace_back([&hash, initial_password] { hash.emplace(hash_password(initial_password)); });
        } catch (const std::system_error&) {
            break;  // no thread to spare: the seeding hashes the rest itself
        }
    }
}

DefaultAccountHashes::~DefaultAccountHashes() { join(); }

void DefaultAccountHashes::join() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

std::optional<CoreResult<std::string>> DefaultAccountHashes::take() {
    join();
    while (taken_ < hashes_.size()) {
        if (auto& hash = hashes_[taken_++]) return std::move(*hash);
    }
    return std::nullopt;
}

CoreResult<void> ensure_default_user(Database& db, const std::string& initial_password,
                                     const std::string& created_at, const std::string& username,
                                     const std::string& full_name, const std::string& role) {
    if (!is_missing(db, username)) return {};
    return create_default_user(db, hash_password(initial_password), created_at, username, full_name, role);
}

CoreResult<void> seed_default_users(Database& db, const std::string& initial_password,
                                    DefaultAccountHashes* ahead) {
    const std::string created_at = format_rfc3339(system_now());
    constexpr std::size_t count = std::size(default_accounts);
    // One transaction for the accounts. They are tested first, and the
    // hashes of the missing ones (one Argon2 computation each) are taken from
    // those made ahead or made side by side before the accounts are created
    // in their order.
    return in_write_transaction(db, [&]() -> CoreResult<void> {
        std::array<bool, count> missing{};
        for (std::size_t k = 0; k < count; ++k) missing[k] = is_missing(db, default_accounts[k].username);
        std::array<std::optional<CoreResult<std::string>>, count> hashes;
        if (ahead) {
            for (std::size_t k = 0; k < count; ++k) {
                if (missing[k]) hashes[k] = ahead->take();
            }
        }
        {
            std::vector<std::thread> hashing;
            for (std::size_t k = 0; k < count; ++k) {
                if (!missing[k] || hashes[k]) continue;
                try {
                    hashing.emplace_back([&, k] { hashes[k].emplace(hash_password(initial_password)); });
                } catch (const std::system_error&) {
                    hashes[k].emplace(hash_password(initial_password));  // no thread to spare: here, then
                }
            }
            for (auto& thread : hashing) thread.join();
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (!missing[k]) continue;
            const Account& account = default_accounts[k];
            if (auto done = create_default_user(db, std::move(*hashes[k]), created_at, account.username,
                                                account.full_name, account.role);
                !done)
                return done;
        }
        return {};
    });
}

}  // namespace halvern
