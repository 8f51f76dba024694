// The three default accounts (a supervisor, a handler and a fundraiser),
// ensured on every start by user name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/database.hpp"

namespace halvern {

// The initial password of the default accounts: the environment variable
// HALVERN_DEFAULT_ACCOUNT_PASSWORD, else the build setting
// default_account_password. When neither gives one, a random password that
// nobody knows, so that no account ever has an empty or well-known password.
std::string default_account_password();

// Hashes of the initial password made ahead, one for each default account,
// side by side on threads of their own: start-up begins them before it
// opens a new database, so that the hashing overlaps the schema's work,
// which mostly waits for the disk. Each hash is taken at most once; the
// threads are joined by then or by the destructor.
class DefaultAccountHashes {
public:
    explicit DefaultAccountHashes(const std::string& initial_password);
    ~DefaultAccountHashes();
    DefaultAccountHashes(const DefaultAccountHashes&) = delete;
    DefaultAccountHashes& operator=(const DefaultAccountHashes&) = delete;

    // The next hash made ahead (or its hashing error), waiting for it if
    // need be; none once all are taken.
    std::optional<CoreResult<std::string>> take();

private:
    void join();

    std::vector<std::optional<CoreResult<std::string>>> hashes_;
    std::vector<std::thread> threads_;
    std::size_t taken_ = 0;
};

// Creates each missing default account with the initial password; existing
// accounts of those names stay exactly as they are. The hashes of the
// missing accounts come from `ahead` while it has any, else are made here.
CoreResult<void> seed_default_users(Database& db, const std::string& initial_password,
                                    DefaultAccountHashes* ahead = nullptr);

CoreResult<void> ensure_default_user(Database& db, const std::string& initial_password,
                                     const std::string& created_at, const std::string& username,
                                     const std::string& full_name, const std::string& role);

}  // namespace halvern
