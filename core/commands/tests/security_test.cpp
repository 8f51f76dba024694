// The password protection, its recovery key and the local sign-in against a
// real handler.db.
#include <gtest/gtest.h>

#include "commands/users.hpp"
#include "db/settings.hpp"
#include "testing/command_fixture.hpp"
#include "testing/log_capture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;

// These two refusals recur in the tests below and are compared as whole strings, so a change of
// wording in a command shows up here.
const std::string protection_on = "Password protection is enabled; please sign in";
const std::string no_rows = "Unauthorized: SQLite error: Query returned no rows";

// Commands are called on *state as the program would call them, while setting() and column() read
// the same database directly. A test can so check what was stored apart from what the command
// answered.
class SecurityTest : public CommandTest {
protected:
    // A key without a row gives nullopt. That is how the tests tell a removed setting from one
    // stored as text, such as "false".
    std::optional<std::string> setting(const std::string& key) {
        return with_db([&](Database& db) { return get_app_setting(db, key); });
    }

    // The two optional fields stay empty. For a new account the username then serves as the full
    // name, as the test with "warden" shows.
    EnableProtectionRequest request(const std::string& username, const std::string& password = "pass1234") {
        return {username, password, std::nullopt, std::nullopt};
    }

    // Turns protection on for `username` with a supervisor's session; the key.
    std::string enable(const std::string& username) {
        // EXPECT_TRUE rather than ASSERT_TRUE, because a gtest ASSERT needs a function returning
        // void. After a failure the caller gets an empty key, so a test that indexes into the key
        // must check its size first.
        auto answer = security_enable_protection(*state, supervisor_token(), request(username));
        EXPECT_TRUE(answer) << answer.error();
        return answer ? answer->recovery_key : std::string();
    }

    const std::string& supervisor_token() {
        // The supervisor is created on first use, not in SetUp, so the local sign-in tests can
        // start without one. Keeping the token makes later calls in a test return the same
        // session, which the tests on ended sessions depend on.
        if (supervisor_token_.empty()) supervisor_token_ = token_for("boss", UserRole::Supervisor);
        return supervisor_token_;
    }

private:
    std::string supervisor_token_;
};

// With no settings stored, the status must be a plain "off" and not an error about a missing row.
TEST_F(SecurityTest, StatusOfADatabaseWhereProtectionWasNeverOn) {
    auto status = security_status(*state);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->password_protection_enabled);
    EXPECT_EQ(status->protected_username, std::nullopt);
}

TEST_F(SecurityTest, OnlyTheExactTextTrueMeansOn) {
    for (const char* value : {"True", " true", "false", "1", ""}) {
        // An ASSERT inside the lambda returns from the lambda alone: a failed write is recorded as
        // a failure, but the loop goes on.
        with_db([&](Database& db) { ASSERT_TRUE(set_app_setting(db, "password_protection_enabled", value)); });
        EXPECT_FALSE(security_status(*state)->password_protection_enabled) << value;
        EXPECT_TRUE(security_local_login(*state)) << value;
    }
}

TEST_F(SecurityTest, LocalSignInPrefersTheFirstActiveSupervisorByFullName) {
    add_user("h", UserRole::Handler, "Aaron");
    add_user("s2", UserRole::Supervisor, "Zed");
    add_user("s1", UserRole::Supervisor, "Mona");
    add_user("s0", UserRole::Supervisor, "Abe");
    // Abe would be the first supervisor by name but is now inactive, and Aaron sorts before them
    // all but is a handler. Between Mona and Zed the name decides, although Zed was added first.
    run("UPDATE users SET is_active = 0 WHERE username = 's0'");
    auto answer = security_local_login(*state);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->user.username, "s1");
    // The token must belong to a stored session of that same user, not merely accompany the right
    // user record.
    EXPECT_EQ(get_current_user(*state, answer->token)->username, "s1");
}

TEST_F(SecurityTest, LocalSignInFallsBackToAnyActiveAccountThenTheLocalOperator) {
    add_user("f", UserRole::Fundraiser, "Fay");
    add_user("h", UserRole::Handler, "Hal");
    add_user("s", UserRole::Supervisor, "Abe");
    run("UPDATE users SET is_active = 0 WHERE username = 's'");
    // With the one supervisor inactive, role no longer counts: Fay, a fundraiser, comes before
    // Hal.
    EXPECT_EQ(security_local_login(*state)->user.username, "f");

    // With nobody active, the first sign-in has to create an account. The second finds that
    // account again, hence the same id, a different token and a single row.
    run("UPDATE users SET is_active = 0");
    auto first = security_local_login(*state);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->user.username, "quillfen");
    EXPECT_EQ(first->user.role, UserRole::Supervisor);
    EXPECT_EQ(first->user.badge_number, "LOCAL-001");
    EXPECT_TRUE(first->user.is_active);
    auto second = security_local_login(*state);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->user.id, first->user.id);
    EXPECT_NE(second->token, first->token);
    EXPECT_EQ(column("SELECT username FROM users WHERE username = 'quillfen'").size(), 1u);
    // Its password is nobody's: it cannot sign in with one.
    LogCapture log;
    EXPECT_FALSE(login(*state, {"quillfen", ""}));
}

TEST_F(SecurityTest, AnInactiveLocalOperatorCannotBeProvisionedAgain) {
    add_user("quillfen", UserRole::Supervisor, "Old operator");
    run("UPDATE users SET is_active = 0");
    // The search for an active account skips this row, yet its username still blocks the insert.
    // The constraint error is passed on with a prefix, and the inactive account is not switched
    // back on.
    EXPECT_EQ(outcome(security_local_login(*state)),
              "Failed to provision local operator: SQLite error: UNIQUE constraint failed: users.username");
}

TEST_F(SecurityTest, TurningProtectionOnNeedsASupervisorsSession) {
    const std::string handler = token_for("hank", UserRole::Handler);
    const std::string fundraiser = token_for("fran", UserRole::Fundraiser);
    struct Case {
        std::string token;
        std::string answer;
    };
    // An empty and an unknown token both fail at the session lookup, before any role is looked at.
    // Real sessions of the wrong role get as far as the role check.
    const Case cases[] = {
        {"", no_rows},
        {"made-up", no_rows},
        {handler, "Only supervisors can turn password protection on"},
        {fundraiser, "Only supervisors can turn password protection on"},
    };
    const std::string before = column("SELECT password_hash FROM users WHERE username = 'hank'")[0];
    for (const auto& c : cases) {
        // Naming an existing account would otherwise set its password.
        EXPECT_EQ(outcome(security_enable_protection(*state, c.token, request("hank", "takeover"))), c.answer);
        EXPECT_FALSE(security_status(*state)->password_protection_enabled);
    }
    EXPECT_EQ(column("SELECT password_hash FROM users WHERE username = 'hank'")[0], before);
    // A refused call must not leave a recovery hash behind either, since that would be a key
    // nobody was shown.
    EXPECT_EQ(setting("password_recovery_hash"), std::nullopt);
}

TEST_F(SecurityTest, TheRequestIsCheckedBeforeAnythingIsWritten) {
    struct Case {
        std::string username;
        std::string password;
        std::string answer;
    };
    // The third name consists of an ideographic space and a no-break space, so trimming has to
    // know Unicode spaces as well as ASCII ones. The last row has two faults and fixes the order:
    // the username is checked before the password.
    const Case cases[] = {
        {"", "pass1234", "Username is required"},
        {" \t\n ", "pass1234", "Username is required"},
        {"\u3000\u00a0", "pass1234", "Username is required"},
        {"sam", "abc", "Password must be at least 4 characters"},
        {"", "abc", "Username is required"},
    };
    const std::string token = supervisor_token();
    for (const auto& c : cases)
        EXPECT_EQ(outcome(security_enable_protection(*state, token, request(c.username, c.password))), c.answer);
    // The pattern covers the enabled flag, the protected username and the recovery hash, as all
    // three keys begin with "password".
    EXPECT_EQ(column("SELECT key FROM app_settings WHERE key LIKE 'password%'").size(), 0u);
}

TEST_F(SecurityTest, TurningOnCreatesTheNamedSupervisorUnderItsTrimmedName) {
    // Two characters of two bytes each make four bytes: long enough.
    auto answer = security_enable_protection(*state, supervisor_token(), request("\u2003 warden \t", "\u00e9\u00e9"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(setting("password_protected_username"), "warden");
    EXPECT_EQ(setting("password_protection_enabled"), "true");
    // A name that matches no account creates one as a supervisor, with the trimmed username
    // repeated as its full name.
    EXPECT_EQ(column("SELECT full_name || '|' || role FROM users WHERE username = 'warden'"),
              std::vector<std::string>{"warden|supervisor"});
    LogCapture log;
    EXPECT_TRUE(login(*state, {"warden", "\u00e9\u00e9"}));
    auto status = security_status(*state);
    EXPECT_TRUE(status->password_protection_enabled);
    EXPECT_EQ(status->protected_username, "warden");
}

TEST_F(SecurityTest, TurningOnForAnExistingAccountSetsOnlyItsPassword) {
    add_user("hank", UserRole::Handler, "Hank Hill");
    run("UPDATE users SET is_active = 0 WHERE username = 'hank'");
    auto answer = security_enable_protection(*state, supervisor_token(),
                                             {"hank", "newpass", std::string("Ignored"), std::string("B-1")});
    ASSERT_TRUE(answer) << answer.error();
    // The request offered another full name and a badge number, and neither was taken. Of these
    // four columns is_active alone changes, from 0 to 1, so that the account can sign in. The
    // ifnull is needed because || with a NULL makes the whole text NULL.
    EXPECT_EQ(column("SELECT full_name || '|' || role || '|' || is_active || '|' || ifnull(badge_number, '-') "
                     "FROM users WHERE username = 'hank'"),
              std::vector<std::string>{"Hank Hill|handler|1|-"});
    LogCapture log;
    EXPECT_TRUE(login(*state, {"hank", "newpass"}));
    EXPECT_FALSE(login(*state, {"hank", "secret"}));
}

TEST_F(SecurityTest, SettingAPasswordEndsTheAccountsEarlierSessions) {
    const records::User hank = add_user("hank", UserRole::Handler, "Hank Hill", "old-pass");
    // Two sessions are opened so that the test fails if just one of them is ended. Olga's and the
    // supervisor's must survive, so sessions are ended by account.
    const std::string stolen = session_of(hank);
    const std::string other = session_of(hank);
    const std::string bystander = token_for("olga", UserRole::Handler);
    enable("hank");
    EXPECT_EQ(outcome(get_current_user(*state, stolen)), no_rows);
    EXPECT_EQ(outcome(get_current_user(*state, other)), no_rows);
    EXPECT_TRUE(get_current_user(*state, bystander));
    EXPECT_TRUE(get_current_user(*state, supervisor_token()));
}

TEST_F(SecurityTest, SettingTheCallersOwnPasswordKeepsTheCallersSession) {
    const std::string own = supervisor_token();
    // Looking up the user behind the token gives session_of the same account, so a second session
    // can be opened without adding another "boss".
    const records::User boss = with_db([&](Database& db) { return *require_session(db, own); });
    const std::string elsewhere = session_of(boss);
    enable("boss");
    EXPECT_TRUE(get_current_user(*state, supervisor_token()));
    EXPECT_EQ(outcome(get_current_user(*state, elsewhere)), no_rows);
}

TEST_F(SecurityTest, TheRecoveryKeyIsFiveGroupsOfFiveUnambiguousSymbols) {
    for (int i = 0; i < 50; ++i) {
        const std::string key = generate_recovery_key();
        // Five groups of five symbols and four dashes make 29 characters.
        ASSERT_EQ(key.size(), 29u);
        for (std::size_t at = 0; at < key.size(); ++at) {
            const char c = key[at];
            // A group and its dash take six places, so the dashes stand at 5, 11, 17 and 23.
            if (at % 6 == 5) {
                EXPECT_EQ(c, '-') << key;
            } else {
                EXPECT_NE(std::string("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").find(c), std::string::npos) << key;
            }
        }
    }
}

TEST(RecoveryKeyNormalisation, KeepsAsciiLettersAndDigitsUpperCased) {
    // Bytes outside ASCII are dropped, not upper-cased, so an accented letter vanishes while the
    // "a1" beside it becomes "A1". Text of spaces and dashes alone comes out empty.
    const std::pair<const char*, const char*> cases[] = {
        {"ABCDE-FGHJK-LMNPQ-RSTUV-WXYZ2", "ABCDEFGHJKLMNPQRSTUVWXYZ2"},
        {"abcde fghjk\tlmnpq", "ABCDEFGHJKLMNPQ"},
        {"  --  ", ""},
        {"\u00e9a1\u00df", "A1"},
        {"", ""},
    };
    for (const auto& [text, normalised] : cases) EXPECT_EQ(normalize_recovery_key(text), normalised) << text;
}

TEST_F(SecurityTest, OnWithAKeyOnceThenOffWithItInAnyTypedForm) {
    const std::string key = enable("warden");
    // This must be an ASSERT: after a failed enable the key is empty, and wrong[0] below would
    // have no symbol to replace.
    ASSERT_EQ(key.size(), 29u);
    EXPECT_NE(setting("password_recovery_hash"), std::nullopt);
    EXPECT_EQ(setting("password_recovery_hash")->find(key), std::string::npos);
    EXPECT_EQ(outcome(security_local_login(*state)), protection_on);
    // Protection that is on changes only by turning it off first.
    EXPECT_EQ(outcome(security_enable_protection(*state, supervisor_token(), request("other"))), protection_on);
    EXPECT_EQ(setting("password_protected_username"), "warden");
    EXPECT_TRUE(column("SELECT id FROM users WHERE username = 'other'").empty());

    std::string wrong = key;
    // The replacement is another symbol of the key alphabet, so the wrong key is still well formed
    // and fails on its value, not its shape.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {wrong})), "Invalid recovery key");
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {""})), "Enter your recovery key");
    // Nothing is left of this text once it is normalised, so it gets the same answer as no key at
    // all.
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {" - . - "})), "Enter your recovery key");
    EXPECT_TRUE(security_status(*state)->password_protection_enabled);

    std::string typed;
    // The cast matters because std::tolower is undefined for a negative char.
    for (char c : key) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {typed})), "ok");
    // The flag stays as the text "false", while the hash and the username are removed.
    EXPECT_EQ(setting("password_protection_enabled"), "false");
    EXPECT_EQ(setting("password_recovery_hash"), std::nullopt);
    EXPECT_EQ(setting("password_protected_username"), std::nullopt);
    EXPECT_TRUE(security_local_login(*state));
    // With the hash gone every key is refused first for that.
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {key})), "No recovery key is set");
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {""})), "No recovery key is set");
}

TEST_F(SecurityTest, TheKeyWithoutDashesWorksAndANewKeyReplacesTheOld) {
    const std::string old_key = enable("warden");
    ASSERT_TRUE(security_disable_protection(*state, supervisor_token()));
    const std::string key = enable("warden");
    // The old key is refused although it was issued for the same username. The failed try leaves
    // the new key usable, as the last line shows.
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {old_key})), "Invalid recovery key");
    std::string bare;
    for (char c : key)
        if (c != '-') bare += c;
    EXPECT_EQ(outcome(security_disable_with_recovery(*state, {bare})), "ok");
}

TEST_F(SecurityTest, TurningProtectionOffNeedsASupervisorsSession) {
    enable("warden");
    const std::string handler = token_for("hank", UserRole::Handler);
    EXPECT_EQ(outcome(security_disable_protection(*state, handler)),
              "Only supervisors can turn password protection off");
    EXPECT_EQ(outcome(security_disable_protection(*state, "made-up")), no_rows);
    EXPECT_TRUE(security_status(*state)->password_protection_enabled);
    EXPECT_NE(setting("password_recovery_hash"), std::nullopt);

    EXPECT_EQ(outcome(security_disable_protection(*state, supervisor_token())), "ok");
    EXPECT_FALSE(security_status(*state)->password_protection_enabled);
    // Turning it off when it is off is no error.
    EXPECT_EQ(outcome(security_disable_protection(*state, supervisor_token())), "ok");
}

TEST_F(SecurityTest, TurningProtectionOnSignsNobodyOut) {
    auto local = security_local_login(*state);
    ASSERT_TRUE(local) << local.error();
    enable("warden");
    // Neither session belongs to "warden", the account whose password was set, so both outlive the
    // change.
    EXPECT_TRUE(get_current_user(*state, local->token));
    EXPECT_TRUE(get_current_user(*state, supervisor_token()));
}

TEST_F(SecurityTest, AStoredHashThatIsNoPhcStringIsReported) {
    with_db([](Database& db) { ASSERT_TRUE(set_app_setting(db, "password_recovery_hash", "plain")); });
    auto answer = security_disable_with_recovery(*state, {"ABCDE"});
    ASSERT_FALSE(answer);
    // rfind with position 0 tests for a prefix. The rest of the message, which depends on how the
    // hash was parsed, is left open.
    EXPECT_EQ(answer.error().rfind("Invalid data: Invalid password hash: ", 0), 0u) << answer.error();
}

}  // namespace
}  // namespace halvern
