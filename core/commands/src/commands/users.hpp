// Sign-in, sign-out, the first account, user accounts and the optional
// password protection with its recovery key. Bodies of the commands that
// core/commands/src/commands/users.cpp registers; each takes the database lock for its
// whole run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/app_state.hpp"
#include "db/database.hpp"
#include "records/users.hpp"

namespace halvern::commands {

using records::AuthResponse;
using records::CreateUserRequest;
using records::EnableProtectionRequest;
using records::EnableProtectionResult;
using records::LoginRequest;
using records::RecoveryRequest;
using records::SecurityStatus;
using records::User;

// The account that the local sign-in creates when no account is active.
inline constexpr const char* local_operator_username = "quillfen";
inline constexpr const char* local_operator_full_name = "Local Operator";
inline constexpr const char* local_operator_badge = "LOCAL-001";

// Sets an account's password hash and makes the account active again.
DbResult<std::int64_t> execute_password_reset(Database& db, const std::string& password_hash,
                                              const std::string& user_id);

// ---- Sign-in and user commands ----

// Narrates the attempt and its outcome on the log (never the password).
Result<AuthResponse> login(AppState& state, const LoginRequest& request);
Status logout(AppState& state, const std::string& token);
Result<AuthResponse> dev_login(AppState& state);
Result<User> create_user(AppState& state, const std::string& token, const CreateUserRequest& request);
Result<std::vector<User>> get_all_users(AppState& state, const std::string& token);
Result<User> get_current_user(AppState& state, const std::string& token);
Result<bool> check_if_first_run(AppState& state);
Result<User> register_first_user(AppState& state, const CreateUserRequest& request);

// ---- Password protection and local sign-in ----

Result<SecurityStatus> security_status(AppState& state);
Result<AuthResponse> security_local_login(AppState& state);
// Needs a supervisor's session: it names an account and sets its password.
Result<EnableProtectionResult> security_enable_protection(AppState& state, const std::string& token,
                                                          const EnableProtectionRequest& request);
// Needs a supervisor's session: with protection off the local sign-in hands
// out a supervisor's session to anyone at the machine.
Status security_disable_protection(AppState& state, const std::string& token);
Status security_disable_with_recovery(AppState& state, const RecoveryRequest& request);

// Five groups of five symbols of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789" joined by
// "-".
std::string generate_recovery_key();
// The ASCII letters (upper-cased) and digits of the text, in order.
std::string normalize_recovery_key(std::string_view text);

}  // namespace halvern::commands
