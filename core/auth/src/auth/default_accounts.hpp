// The three default accounts (a supervisor, a handler and a fundraiser),
// ensured on every start by user name.
#pragma once

#include <string>

#include "db/database.hpp"

namespace halvern {

// The initial password of the default accounts: the environment variable
// HALVERN_DEFAULT_ACCOUNT_PASSWORD, else the build setting
// default_account_password. When neither gives one, a random password that
// nobody knows, so that no account ever has an empty or well-known password.
std::string default_account_password();

// Creates each missing default account with the initial password; existing
// accounts of those names stay exactly as they are.
CoreResult<void> seed_default_users(Database& db, const std::string& initial_password);

CoreResult<void> ensure_default_user(Database& db, const std::string& initial_password,
                                     const std::string& created_at, const std::string& username,
                                     const std::string& full_name, const std::string& role);

}  // namespace halvern
