// Sign-in, sessions, user accounts and the optional password protection.
#include "commands/users.hpp"


#include <array>

#include "auth/passwords.hpp"
#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "db/queries.hpp"
#include "db/settings.hpp"

namespace halvern::commands {

// Binds command names to the functions below, which handle sign-in, sessions, accounts and the
// optional password protection. Apart from dev_login, a command first obtains access, either to
// the database alone, for a signed-in caller or for a supervisor, and then works through the
// database that access holds. Three application settings carry the protection state: a flag, the
// hash of a recovery key and the protected username. While the flag is off, security_local_login
// gives out a session without a password. Turning protection on closes that path and answers a
// recovery key, which can later turn protection off without a session.
void register_users_commands(CommandTable& t) {
    // The descriptors after the function follow its parameter order, so a changed signature needs
    // the same change here. Commands without a "token" argument can be called before anyone has
    // signed in.
    t.sync("login", record_result("AuthResponse"), login, app_state(), record<records::LoginRequest>("request"));
    t.sync("logout", no_result, logout, app_state(), text("token"));
    t.sync("dev_login", record_result("AuthResponse"), dev_login, app_state());
    t.sync("create_user", record_result("User"), create_user, app_state(), text("token"), record<records::CreateUserRequest>("request"));
    t.sync("get_all_users", list_result("User"), get_all_users, app_state(), text("token"));
    t.sync("get_current_user", record_result("User"), get_current_user, app_state(), text("token"));
    t.sync("check_if_first_run", boolean_result, check_if_first_run, app_state());
    t.sync("register_first_user", record_result("User"), register_first_user, app_state(), record<records::CreateUserRequest>("request"));
    t.sync("security_status", record_result("SecurityStatus"), security_status, app_state());
    t.sync("security_local_login", record_result("AuthResponse"), security_local_login, app_state());
    t.sync("security_enable_protection", record_result("EnableProtectionResult"), security_enable_protection, app_state(), text("token"), record<records::EnableProtectionRequest>("request"));
    t.sync("security_disable_protection", no_result, security_disable_protection, app_state(), text("token"));
    t.sync("security_disable_with_recovery", no_result, security_disable_with_recovery, app_state(), record<records::RecoveryRequest>("request"));
}

DbResult<std::int64_t> execute_password_reset(Database& db, const std::string& password_hash,
                                              const std::string& user_id) {
    // The values bind by position: ?1 is the hash, ?2 the id. An id that matches no row updates
    // nothing.
    return execute_statement(db, "UPDATE users SET password_hash = ?1, is_active = 1 WHERE id = ?2",
                             {password_hash, user_id});
}

namespace {

// These strings are the names under which the settings are stored. Renaming one would leave values
// already saved under the old name unread.
constexpr const char* protection_enabled_key = "password_protection_enabled";
constexpr const char* recovery_hash_key = "password_recovery_hash";
constexpr const char* protected_username_key = "password_protected_username";

constexpr const char* protection_on_text = "Password protection is enabled; please sign in";

constexpr char recovery_alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// sizeof counts the terminating NUL, hence the minus one. The length matters because
// generate_recovery_key reduces a byte modulo 32 to index this text.
static_assert(sizeof recovery_alphabet - 1 == 32);

// Only the exact text "true" counts as on; an absent setting or any other text counts as off.
bool is_password_protection_enabled(Database& db) {
    auto value = get_app_setting(db, protection_enabled_key);
    return value && *value == "true";
}

// Stops at the first failing step; what ran before it stays done.
Status disable_password_protection(Database& db) {
    // The flag goes first, so a failure in the two deletions below leaves protection off with an
    // unused hash or username behind, not protection on with its recovery hash gone.
    if (auto done = set_app_setting(db, protection_enabled_key, "false"); !done) return fail_step(done);
    if (auto done = delete_app_setting(db, recovery_hash_key); !done) return fail_step(done);
    if (auto done = delete_app_setting(db, protected_username_key); !done) return fail_step(done);
    return {};
}

}  // namespace

// ---- Sign-in and user commands ----

Result<AuthResponse> login(AppState& state, const LoginRequest& request) {
    // Logged before the database is opened, so an attempt shows in the log even when access fails.
    log_line("\U0001F511 Login attempt for user: ", request.username);
    auto access = access_database(state);
    if (!access) return access.failure();
    Database& db = access->db();
    auto signed_in = login_authenticate(db, request.username, request.password);
    if (!signed_in) {
        std::string cause = error_text(signed_in.error());
        log_line("\u274C Login failed: ", cause);
        return fail("Login failed: " + cause);
    }
    // Must stay ahead of the return, which moves the user and the token out of signed_in.
    log_line("\u2705 Login successful - User: ", signed_in->user.username, ", Role: ", records::role_display_name(signed_in->user.role));
    return AuthResponse{std::move(signed_in->user), std::move(signed_in->session.token)};
}

// Needs no valid session: the token itself names the session to delete.
Status logout(AppState& state, const std::string& token) {
    auto access = access_database(state);
    if (!access) return access.failure();
    Database& db = access->db();
    auto removed = logout_delete_session(db, token);
    if (!removed) return fail_step("Logout failed: ", removed);
    return {};
}

// Refuses without touching the state, whatever the caller's session.
Result<AuthResponse> dev_login(AppState&) { return fail("dev_login is disabled in release builds"); }

Result<User> create_user(AppState& state, const std::string& token, const CreateUserRequest& request) {
    auto access = access_with_role(state, token, UserRole::Supervisor, "Only supervisors can create users");
    if (!access) return access.failure();
    Database& db = access->db();
    // The role text and the new username and password are checked before the insert, so a refused
    // request writes nothing.
    auto role = records::parse_role(request.role);
    if (!role) return fail("Invalid role");
    if (auto refusal = new_account_refusal(request.username, request.password)) return fail(std::move(*refusal));
    auto user = insert_user(db, request.username, request.password, request.full_name, *role, request.badge_number);
    if (!user) return fail_step("Failed to create user: ", user);
    return std::move(*user);
}

Result<std::vector<User>> get_all_users(AppState& state, const std::string& token) {
    // A session of any role is enough here, unlike create_user, which asks for a supervisor.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    auto users = list_users(db);
    if (!users) return fail_step(users);
    return std::move(*users);
}

Result<User> get_current_user(AppState& state, const std::string& token) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    // The session check has already loaded the caller's account, so no second query is needed.
    return std::move(access->caller);
}

Result<bool> check_if_first_run(AppState& state) {
    auto access = access_database(state);
    if (!access) return access.failure();
    Database& db = access->db();
    auto count = row_count(db, "SELECT COUNT(*) FROM users");
    if (!count) return fail_step("Database error: ", count);
    // Counts every row, inactive accounts included, so deactivating all accounts does not bring
    // the first run back.
    return *count == 0;
}

Result<User> register_first_user(AppState& state, const CreateUserRequest& request) {
    auto access = access_database(state);
    if (!access) return access.failure();
    Database& db = access->db();
    // Takes no token, since no account exists to sign in with; the empty table is the permission.
    // The database lock is held from this count through the insert, so of two calls at once only
    // one can find zero rows.
    auto count = row_count(db, "SELECT COUNT(*) FROM users");
    if (!count) return fail_step("Database error: ", count);
    if (*count > 0) return fail("Users already exist. Please login or contact administrator.");
    if (auto refusal = new_account_refusal(request.username, request.password)) return fail(std::move(*refusal));
    // The first account is always a supervisor; the request's role is not used.
    auto user = insert_user(db, request.username, request.password, request.full_name,
                            records::UserRole::Supervisor, request.badge_number);
    if (!user) return fail_step("Failed to create user: ", user);
    return std::move(*user);
}

// ---- Password protection and local sign-in ----

Result<SecurityStatus> security_status(AppState& state) {
    auto access = access_database(state);
    if (!access) return access.failure();
    Database& db = access->db();
    SecurityStatus status;
    status.password_protection_enabled = is_password_protection_enabled(db);
    // Has no value once protection has been turned off, because disable_password_protection
    // deletes the setting.
    status.protected_username = get_app_setting(db, protected_username_key);
    return status;
}

Result<AuthResponse> security_local_login(AppState& state) {
    auto access = access_database(state);
    if (!access) return access.failure();
    Database& db = access->db();
    if (is_password_protection_enabled(db)) return fail(protection_on_text);
    auto users = list_users(db);
    if (!users) return fail_step(users);

    // Points into users, or later at operator_account, so both must stay alive and unchanged until
    // the answer is built. The first active supervisor in list order wins: given an inactive
    // supervisor, an active account of another role and an active supervisor, the third is chosen.
    const User* chosen = nullptr;
    for (const auto& user : *users) {
        if (user.is_active && user.role == records::UserRole::Supervisor) {
            chosen = &user;
            break;
        }
    }
    // Without an active supervisor, the first active account of any role is taken, and the session
    // carries that account's role.
    if (!chosen) {
        for (const auto& user : *users) {
            if (user.is_active) {
                chosen = &user;
                break;
            }
        }
    }
    // Declared outside the block below so that chosen can still point to it after the block ends.
    User operator_account;
    if (!chosen) {
        // Nobody knows this password: the account is reached only through
        // the local sign-in.
        auto created = insert_user(db, local_operator_username, new_uuid_v4() + new_uuid_v4(),
                                   local_operator_full_name, records::UserRole::Supervisor,
                                   std::string(local_operator_badge));
        if (!created) return fail_step("Failed to provision local operator: ", created);
        operator_account = std::move(*created);
        chosen = &operator_account;
    }
    auto session = create_session(db, chosen->id);
    if (!session) return fail_step(session);
    return AuthResponse{*chosen, std::move(session->token)};
}

Result<EnableProtectionResult> security_enable_protection(AppState& state, const std::string& token,
                                                          const EnableProtectionRequest& request) {
    auto access = access_with_role(state, token, UserRole::Supervisor, "Only supervisors can turn password protection on");
    if (!access) return access.failure();
    Database& db = access->db();
    // Protection that is already on must be turned off before another account or password can be
    // set this way.
    if (is_password_protection_enabled(db)) return fail(protection_on_text);

    // The trimmed name is used for the lookup, the new account and the stored setting alike; the
    // password is taken as typed.
    std::string username = trim_unicode_space(request.username);
    if (username.empty()) return fail("Username is required");
    if (request.password.size() < 4) return fail("Password must be at least 4 characters");

    auto users = list_users(db);
    if (!users) return fail_step(users);
    const User* existing = nullptr;
    for (const auto& user : *users) {
        // Compares exactly, so a name differing only in case is another account. Inactive accounts
        // match too, and the reset below makes them active again.
        if (user.username == username) {
            existing = &user;
            break;
        }
    }
    if (!existing) {
        // The full name falls back to the username when the request has none. Full name and badge
        // number are used only here; an existing account keeps its own.
        auto created = insert_user(db, username, request.password, request.full_name.value_or(username),
                                   records::UserRole::Supervisor, request.badge_number);
        if (!created) return fail_step("Failed to create account: ", created);
    } else {
        // Hashed before the transaction begins, so a failed hash leaves the account untouched.
        auto hash = hash_password(request.password);
        if (!hash) return fail_step(hash);
        // Whoever signed in with the old password is signed out with it; the
        // caller's own session stays.
        auto writes = Transaction::begin(db);
        if (!writes) return fail_step(writes);
        if (auto reset = execute_password_reset(db, *hash, existing->id); !reset)
            return fail_step(reset);
        if (auto ended = end_other_sessions(db, existing->id, token); !ended) return fail_step(ended);
        // The new password and the end of the other sessions take effect together, only after both
        // writes have succeeded.
        if (auto committed = writes->commit(); !committed) return fail_step(committed);
    }

    std::string key = generate_recovery_key();
    // The hash covers the bare 25 symbols without the dashes. security_disable_with_recovery
    // normalizes the typed key the same way, so lower case, spaces or missing dashes do not
    // matter. A change to the normalization could make stored hashes stop matching.
    auto key_hash = hash_password(normalize_recovery_key(key));
    if (!key_hash) return fail_step(key_hash);
    if (auto done = set_app_setting(db, recovery_hash_key, *key_hash); !done) return fail_step(done);
    if (auto done = set_app_setting(db, protected_username_key, username); !done)
        return fail_step(done);
    // Set last, so protection is never switched on here before the recovery hash and the username
    // are stored.
    if (auto done = set_app_setting(db, protection_enabled_key, "true"); !done) return fail_step(done);
    // The plain key leaves only in this answer; the settings hold just its hash, so it cannot be
    // shown again.
    return EnableProtectionResult{std::move(key)};
}

Status security_disable_protection(AppState& state, const std::string& token) {
    auto access = access_with_role(state, token, UserRole::Supervisor, "Only supervisors can turn password protection off");
    if (!access) return access.failure();
    Database& db = access->db();
    // Only the settings change; the protected account keeps its password and its sessions.
    return disable_password_protection(db);
}

Status security_disable_with_recovery(AppState& state, const RecoveryRequest& request) {
    auto access = access_database(state);
    if (!access) return access.failure();
    Database& db = access->db();
    // Needs no session, as the recovery key stands in for one. Turning protection off deletes this
    // hash, so a key works for one successful use.
    auto stored = get_app_setting(db, recovery_hash_key);
    if (!stored) return fail("No recovery key is set");
    std::string typed = normalize_recovery_key(request.recovery_key);
    // Input without a single ASCII letter or digit, such as "--", normalizes to nothing and is
    // refused before any hash is checked.
    if (typed.empty()) return fail("Enter your recovery key");
    auto matches = verify_password(typed, *stored);
    // A check that could not be carried out is answered with its own error, apart from a key that
    // simply does not match.
    if (!matches) return fail_step(matches);
    if (!*matches) return fail("Invalid recovery key");
    return disable_password_protection(db);
}

std::string generate_recovery_key() {
    std::array<unsigned char, 25> bytes;
    random_bytes(bytes.data(), bytes.size());
    std::string key;
    // 25 symbols and 4 dashes make 29 characters.
    key.reserve(29);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A dash goes in before symbols 5, 10, 15 and 20, counted from zero, so the key neither
        // starts nor ends with one. For the symbol itself, a byte of 200 gives 200 % 32 = 8, which
        // is 'J', because the alphabet has no 'I'.
        if (i > 0 && i % 5 == 0) key += '-';
        // 32 divides 256, so every symbol is equally likely.
        key += recovery_alphabet[bytes[i] % 32];
    }
    return key;
}

std::string normalize_recovery_key(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Tests plain ASCII ranges, so the result does not depend on the locale, and bytes of
        // non-ASCII characters are dropped. For example, "ab2-c d" becomes "AB2CD".
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += c;
        }
    }
    return out;
}

}  // namespace halvern::commands
