// Sign-in, sessions, user accounts and the optional password protection.
#include "commands/command_areas.hpp"
#include "records/users.hpp"

namespace halvern::commands {

// Rows without a token are those that must work before a session exists, such as login, which is
// where a token first comes from, or that stand apart from one, such as security_status.
void register_users_commands(CommandTable& t) {
    t.sync("login", record_result("AuthResponse"), not_implemented, app_state(), record<records::LoginRequest>("request"));
    t.sync("logout", no_result, not_implemented, app_state(), text("token"));
    t.sync("dev_login", record_result("AuthResponse"), not_implemented, app_state());
    t.sync("create_user", record_result("User"), not_implemented, app_state(), text("token"), record<records::CreateUserRequest>("request"));
    t.sync("get_all_users", list_result("User"), not_implemented, app_state(), text("token"));
    t.sync("get_current_user", record_result("User"), not_implemented, app_state(), text("token"));
    t.sync("check_if_first_run", boolean_result, not_implemented, app_state());
    // Shares CreateUserRequest with create_user but takes no token, since before the first account
    // there is nobody who could have signed in.
    t.sync("register_first_user", record_result("User"), not_implemented, app_state(), record<records::CreateUserRequest>("request"));
    t.sync("security_status", record_result("SecurityStatus"), not_implemented, app_state());
    t.sync("security_local_login", record_result("AuthResponse"), not_implemented, app_state());
    t.sync("security_enable_protection", record_result("EnableProtectionResult"), not_implemented, app_state(), record<records::EnableProtectionRequest>("request"));
    t.sync("security_disable_protection", no_result, not_implemented, app_state(), text("token"));
    // Takes a RecoveryRequest in place of the token that security_disable_protection needs, so
    // this way of switching protection off does not depend on an open session.
    t.sync("security_disable_with_recovery", no_result, not_implemented, app_state(), record<records::RecoveryRequest>("request"));
}

}  // namespace halvern::commands
