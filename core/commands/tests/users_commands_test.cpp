// Sign-in, sign-out, the first account and the user commands against a real
// handler.db.
#include "commands/users.hpp"

#include <gtest/gtest.h>

#include "testing/command_fixture.hpp"
#include "testing/log_capture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;

// Follows accounts from the first registration through sign-in to sign-out, using the shared
// fixture without additions. A login yields a token that the other commands take, and a token
// stops working on logout or when its account is made inactive. The first account can be
// registered only while there are no users; after that a supervisor's session is needed to create
// more. Answers are compared by their exact text, stored rows with plain SQL, and the narration
// through a LogCapture.
class UserCommandsTest : public CommandTest {};

TEST_F(UserCommandsTest, LoginAnswersAndNarratesEachOutcome) {
    add_user("dana", UserRole::Handler, "Dana Reyes", "hunter22");
    struct Case {
        const char* username;
        const char* password;
        const char* error;      // empty: signs in
        const char* last_line;  // the outcome's log line
    };
    // The user name is matched exactly: "Dana" and "dana " do not find "dana". An unknown name
    // fails with the lookup's own error, a wrong password with the text for invalid credentials.
    const Case cases[] = {
        {"dana", "hunter22", "", "\u2705 Login successful - User: dana, Role: Handler"},
        {"Dana", "hunter22", "Login failed: SQLite error: Query returned no rows",
         "\u274C Login failed: SQLite error: Query returned no rows"},
        {"dana ", "hunter22", "Login failed: SQLite error: Query returned no rows",
         "\u274C Login failed: SQLite error: Query returned no rows"},
        {"dana", "hunter23", "Login failed: Invalid data: Invalid credentials",
         "\u274C Login failed: Invalid data: Invalid credentials"},
        {"nobody", "x", "Login failed: SQLite error: Query returned no rows",
         "\u274C Login failed: SQLite error: Query returned no rows"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so the two lines counted below belong to this attempt
        // alone.
        LogCapture log;
        auto answer = login(*state, {c.username, c.password});
        auto lines = lines_of(log.str());
        // ASSERT, because the next checks index both lines and must not run with fewer.
        ASSERT_EQ(lines.size(), 2u) << log.str();
        EXPECT_EQ(lines[0], std::string("\U0001F511 Login attempt for user: ") + c.username);
        EXPECT_EQ(lines[1], c.last_line);
        EXPECT_EQ(log.str().find(c.password), std::string::npos) << "the password was logged";
        // Tests the first character of the text: an empty string, as in the first case, means that
        // the login must succeed.
        if (*c.error) {
            EXPECT_EQ(outcome(answer), c.error);
        } else {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->user.username, "dana");
            EXPECT_EQ(answer->user.full_name, "Dana Reyes");
            EXPECT_EQ(answer->token.size(), 36u);
        }
    }
}

TEST_F(UserCommandsTest, SessionsAreIndependentAndEndWithLogout) {
    add_user("dana", UserRole::Handler, "Dana", "pw1234");
    LogCapture log;
    auto first = login(*state, {"dana", "pw1234"});
    auto second = login(*state, {"dana", "pw1234"});
    ASSERT_TRUE(first && second);
    // A second login adds a session and does not replace the first, so both tokens work until one
    // is signed out.
    EXPECT_NE(first->token, second->token);
    EXPECT_EQ(get_current_user(*state, first->token)->username, "dana");
    EXPECT_EQ(get_current_user(*state, second->token)->username, "dana");

    EXPECT_TRUE(logout(*state, first->token));
    EXPECT_EQ(outcome(get_current_user(*state, first->token)), "Unauthorized: SQLite error: Query returned no rows");
    EXPECT_EQ(get_current_user(*state, second->token)->username, "dana");
    // Signing out what is no session is a success, also twice.
    EXPECT_TRUE(logout(*state, first->token));
    EXPECT_TRUE(logout(*state, "never-issued"));
    EXPECT_TRUE(logout(*state, ""));
}

TEST_F(UserCommandsTest, OnlySupervisorsCreateUsersWithARoleTheyName) {
    const std::string supervisor = token_for("sam", UserRole::Supervisor);
    const std::string handler = token_for("hank", UserRole::Handler);
    add_user("taken");
    struct Case {
        const std::string* token;
        const char* username;
        const char* role;
        const char* answer;  // "ok" or the error
        const char* stored_role;
    };
    const std::string unknown = "not-a-token";
    // The caller's role is checked before the requested one, so a handler asking for "nonsense"
    // hears about supervisors, not about the role. Roles are read in any letter case and stored in
    // lower case, but spaces are not trimmed. User names do differ by case: "Taken" is created
    // beside "taken", while a second "taken" breaks the unique constraint.
    const Case cases[] = {
        {&handler, "newbie", "nonsense", "Only supervisors can create users", nullptr},
        {&handler, "newbie", "handler", "Only supervisors can create users", nullptr},
        {&unknown, "newbie", "handler", "Unauthorized: SQLite error: Query returned no rows", nullptr},
        {&supervisor, "fran", "Fundraiser", "ok", "fundraiser"},
        {&supervisor, "hal", "HANDLER", "ok", "handler"},
        {&supervisor, "blank", " handler", "Invalid role", nullptr},
        {&supervisor, "blank2", "", "Invalid role", nullptr},
        {&supervisor, "taken", "handler", "Failed to create user: SQLite error: UNIQUE constraint failed: users.username",
         nullptr},
        {&supervisor, "Taken", "supervisor", "ok", "supervisor"},
    };
    for (const auto& c : cases) {
        CreateUserRequest request{c.username, "pw", "Full " + std::string(c.username), c.role, "B-7"};
        auto answer = create_user(*state, *c.token, request);
        EXPECT_EQ(outcome(answer), c.answer) << c.username << " " << c.role;
        // Looks at the table as well as the answer, so a refused request that had still stored its
        // row would be noticed.
        auto stored = column("SELECT role FROM users WHERE username = ?1", {c.username});
        if (c.stored_role) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(stored, std::vector<std::string>{c.stored_role});
            EXPECT_EQ(answer->badge_number, "B-7");
            EXPECT_TRUE(answer->is_active);
            EXPECT_EQ(answer->email, std::nullopt);
        } else if (std::string(c.username) != "taken") {
            // "taken" is left out of this check because its row was there before the loop.
            EXPECT_TRUE(stored.empty()) << c.username;
        }
    }
}

TEST_F(UserCommandsTest, NewAccountsNeedANameAndAPassword) {
    const std::string supervisor = token_for("sam", UserRole::Supervisor);
    struct Case {
        std::string username;
        std::string password;
        std::string answer;
    };
    // A name of blanks counts as missing, and so do the no-break space and em space of the third
    // case. A newline, a carriage return or the delete character 0x7f is refused even beside
    // ordinary letters. The last case has a good name, so its answer is about the password.
    const Case cases[] = {
        {"", "pw", "Username is required"},
        {"   ", "pw", "Username is required"},
        {"\u00a0\u2003", "pw", "Username is required"},
        {"eve\nadmin", "pw", "Username must not contain control characters"},
        {"eve\r", "pw", "Username must not contain control characters"},
        {"eve\x7f", "pw", "Username must not contain control characters"},
        {"eve", "", "Password is required"},
    };
    for (const auto& c : cases) {
        const CreateUserRequest request{c.username, c.password, "Eve", "handler", std::nullopt};
        EXPECT_EQ(outcome(create_user(*state, supervisor, request)), c.answer) << c.username;
    }
    // None of the refused requests left an account; the supervisor who sent them is still alone.
    EXPECT_EQ(column("SELECT username FROM users"), std::vector<std::string>{"sam"});
    // An empty password never signs in, as no account can have one.
    LogCapture log;
    EXPECT_FALSE(login(*state, {"eve", ""}));

    // The table has to be empty again, or register_first_user would answer that users already
    // exist and never reach the name and password checks. Sessions are cleared before the users
    // they belong to.
    run("DELETE FROM sessions");
    run("DELETE FROM users");
    for (const auto& c : cases) {
        const CreateUserRequest request{c.username, c.password, "Eve", "handler", std::nullopt};
        EXPECT_EQ(outcome(register_first_user(*state, request)), c.answer) << c.username;
    }
    // No case stored an account, so the program still counts as never set up.
    EXPECT_EQ(*check_if_first_run(*state), true);
}

TEST_F(UserCommandsTest, AnySignedInRoleListsEveryAccountByFullName) {
    add_user("b", UserRole::Handler, "bravo");
    add_user("a", UserRole::Handler, "Bravo");
    add_user("z", UserRole::Supervisor, "alpha");
    // The inactive account must still appear in the list below, although it could no longer sign
    // in.
    run("UPDATE users SET is_active = 0 WHERE username = 'z'");
    const std::string fundraiser = token_for("f", UserRole::Fundraiser);  // full name "f"
    auto users = get_all_users(*state, fundraiser);
    ASSERT_TRUE(users) << users.error();
    std::vector<std::string> names;
    for (const auto& user : *users) names.push_back(user.full_name);
    // Names are compared by character code, where capitals come before small letters. "Bravo"
    // therefore stands ahead of "alpha", and "bravo" follows it.
    EXPECT_EQ(names, (std::vector<std::string>{"Bravo", "alpha", "bravo", "f"}));
    EXPECT_EQ(outcome(get_all_users(*state, "x")), "Unauthorized: SQLite error: Query returned no rows");
}

TEST_F(UserCommandsTest, TheFirstAccountIsASupervisorAndOnlyOnce) {
    EXPECT_EQ(*check_if_first_run(*state), true);
    // The request asks for the handler role; the answer and the stored row both say supervisor, so
    // the requested role has no effect here.
    auto first = register_first_user(*state, {"chief", "pw", "Chief Kim", "handler", std::nullopt});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->role, UserRole::Supervisor);
    EXPECT_EQ(column("SELECT role FROM users"), std::vector<std::string>{"supervisor"});
    EXPECT_EQ(*check_if_first_run(*state), false);
    // The first account closes this path even for a complete request that names the supervisor
    // role. The row check below confirms that nothing was added.
    EXPECT_EQ(outcome(register_first_user(*state, {"second", "pw", "Second", "supervisor", std::nullopt})),
              "Users already exist. Please login or contact administrator.");
    EXPECT_EQ(column("SELECT username FROM users"), std::vector<std::string>{"chief"});
    // No session was opened: the page signs in afterwards.
    EXPECT_TRUE(column("SELECT id FROM sessions").empty());
}

TEST_F(UserCommandsTest, CountFailuresAreDatabaseErrors) {
    // With the table renamed, counting the users fails. Both commands must report that, and not
    // take the failure for an empty table, which would open the first registration.
    run("ALTER TABLE users RENAME TO users_gone");
    EXPECT_EQ(outcome(check_if_first_run(*state)), "Database error: no such table: users");
    // The role "d" is no valid role either, but the count comes first and its error is the one
    // returned.
    EXPECT_EQ(outcome(register_first_user(*state, {"a", "b", "c", "d", std::nullopt})),
              "Database error: no such table: users");
}

TEST_F(UserCommandsTest, InactiveAccountsNeitherSignInNorKeepTheirSessions) {
    auto dana = add_user("dana", UserRole::Handler, "Dana", "pw1234");
    // The session is opened while the account is still active. Changing the flag is then enough to
    // end it, with no logout and with the right password still refused.
    const std::string token = session_of(dana);
    run("UPDATE users SET is_active = 0 WHERE id = ?1", {dana.id});
    LogCapture log;
    EXPECT_EQ(outcome(login(*state, {"dana", "pw1234"})),
              "Login failed: SQLite error: Query returned no rows");
    EXPECT_EQ(outcome(get_current_user(*state, token)), "Unauthorized: SQLite error: Query returned no rows");
}

TEST_F(UserCommandsTest, DevLoginAlwaysRefuses) {
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(outcome(dev_login(*state)), "dev_login is disabled in release builds");
    // The answer stays the same with a poisoned lock, so the refusal is given without depending on
    // the shared state.
    poison();
    EXPECT_EQ(outcome(dev_login(*state)), "dev_login is disabled in release builds");
}

TEST_F(UserCommandsTest, APoisonedLockAnswersItsTextAlone) {
    // The token is made before the lock is poisoned, so it belongs to a real session and the
    // errors below come from the lock alone.
    const std::string token = token_for("sam", UserRole::Supervisor);
    poison();
    const std::string poisoned = "poisoned lock: another task failed inside";
    LogCapture log;
    // The lock's text comes without the "Login failed: " prefix that the other login errors carry.
    EXPECT_EQ(outcome(login(*state, {"sam", "secret"})), poisoned);
    // The attempt is logged before the lock is taken, and this failure adds no outcome line, so
    // one line remains where other failures leave two.
    EXPECT_EQ(lines_of(log.str()).size(), 1u) << "only the attempt is narrated";
    EXPECT_EQ(outcome(logout(*state, token)), poisoned);
    EXPECT_EQ(outcome(create_user(*state, token, {"a", "b", "c", "handler", std::nullopt})), poisoned);
    EXPECT_EQ(outcome(get_all_users(*state, token)), poisoned);
    EXPECT_EQ(outcome(get_current_user(*state, token)), poisoned);
    EXPECT_EQ(outcome(check_if_first_run(*state)), poisoned);
    // The poisoned lock is reported ahead of the role "d", which would not be valid anyway.
    EXPECT_EQ(outcome(register_first_user(*state, {"a", "b", "c", "d", std::nullopt})), poisoned);
    EXPECT_EQ(outcome(security_status(*state)), poisoned);
    EXPECT_EQ(outcome(security_local_login(*state)), poisoned);
    EXPECT_EQ(outcome(security_enable_protection(*state, token, {"a", "bbbb", std::nullopt, std::nullopt})), poisoned);
    EXPECT_EQ(outcome(security_disable_protection(*state, token)), poisoned);
    // The recovery code "x" is never judged: the lock is reported first, as it is for the commands
    // above that take no token.
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {"x"})), poisoned);
}

}  // namespace
}  // namespace halvern
