/*
 * Exercises the seeding of the supervisor, handler and fundraiser accounts and the choice of their
 * first password. Each fixture test has a new database file; seed() runs the seeding and returns
 * its log lines, and accounts() takes a snapshot of the rows, so a test can seed, alter the table,
 * seed again and compare. Accounts are recognised by username, and only missing ones are added.
 * The last fixture test hands the seeding hashes made in advance; the password test changes the
 * process environment and puts it back.
 */
#include "auth/default_accounts.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>

#include "auth/passwords.hpp"
#include "auth/sessions.hpp"
#include "db/migrations.hpp"
#include "db/schema.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;

class DefaultAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = open_db(dir / "handler.db");
        ASSERT_TRUE(create_schema(db));
        LogCapture log;
        ASSERT_TRUE(run_migrations(db));
    }

    // Each call has its own LogCapture, so the lines returned belong to this seeding alone.
    std::vector<std::string> seed() {
        LogCapture log;
        auto done = seed_default_users(db, "initial-pass");
        EXPECT_TRUE(done) << done.error().text();
        return lines_of(log.str());
    }

    // One line per account in rowid order, where a newly inserted row comes last. The password
    // hash is left out, so a changed hash would not show here.
    std::vector<std::string> accounts() {
        return texts(db, "SELECT id || ' ' || username || ' ' || full_name || ' ' || role || ' ' || created_at || "
                         "' ' || is_active FROM users ORDER BY rowid");
    }

    TempDir dir;
    Database db;
};

TEST_F(DefaultAccountsTest, ANewFileGetsTheThreeAccountsInOrder) {
    const std::vector<std::string> expected = {
        "Creating default supervisor user...",
        "\u2705 Default supervisor user created (username: admin)",
        "Creating default handler user...",
        "\u2705 Default handler user created (username: handler)",
        "Creating default fundraiser user...",
        "\u2705 Default fundraiser user created (username: fundraiser)",
    };
    EXPECT_EQ(seed(), expected);

    auto rows = texts(db, "SELECT username || '/' || full_name || '/' || role || '/' || is_active FROM users "
                          "ORDER BY rowid");
    EXPECT_EQ(rows, (std::vector<std::string>{"admin/Administrator/supervisor/1", "handler/Test Handler/handler/1",
                                              "fundraiser/Test Fundraiser/fundraiser/1"}));
    // One distinct value for three rows: the accounts share a single creation time instead of
    // reading the clock for each.
    EXPECT_EQ(texts(db, "SELECT DISTINCT created_at FROM users").size(), 1u);
    // 36 is the length of a hyphenated UUID; the count of three also shows that no identifier is
    // shared.
    EXPECT_EQ(texts(db, "SELECT DISTINCT id FROM users WHERE length(id) = 36").size(), 3u);
    auto hashes = texts(db, "SELECT password_hash FROM users");
    ASSERT_EQ(hashes.size(), 3u);
    // The password is the same for all, so different texts mean that each account was hashed with
    // its own salt.
    EXPECT_NE(hashes[0], hashes[1]);
    for (const auto& hash : hashes) {
        EXPECT_TRUE(*verify_password("initial-pass", hash));
        EXPECT_EQ(hash.find("initial-pass"), std::string::npos);
    }
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM users WHERE badge_number IS NULL AND email IS NULL "
                             "AND k9_name IS NULL"),
              3);
}

TEST_F(DefaultAccountsTest, ExistingAccountsAreNeverChanged) {
    seed();
    auto first = accounts();
    // With nothing missing, the seeding also logs nothing.
    EXPECT_EQ(seed(), std::vector<std::string>{});
    EXPECT_EQ(accounts(), first);

    exec(db, "DELETE FROM users WHERE username = 'admin'");
    // A changed role and a deactivated account still count as existing, because the username is
    // there; seeding must not undo either change.
    exec(db, "UPDATE users SET role = 'supervisor', is_active = 0 WHERE username = 'handler'");
    auto changed = accounts();
    EXPECT_EQ(seed(), (std::vector<std::string>{"Creating default supervisor user...",
                                                "\u2705 Default supervisor user created (username: admin)"}));
    auto after = accounts();
    ASSERT_EQ(after.size(), 3u);
    // The new admin gets a rowid above those still in the table, so the two kept rows come first
    // and must match their earlier snapshot.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 2), changed);
    EXPECT_NE(after[2], first[0]);  // a new identifier for the new admin
}

TEST_F(DefaultAccountsTest, TheAccountsAreCreatedInOneCommit) {
    // Attached after SetUp, so the commits of the schema and migrations are not counted.
    CommitCounter counter(db);
    seed();
    EXPECT_EQ(counter.commits(), 1);
}

TEST_F(DefaultAccountsTest, AFailingAccountKeepsTheOnesCreatedBeforeIt) {
    // RAISE(ABORT) undoes only the failing insert and leaves an open transaction open, so the
    // admin and handler rows last only if the seeding commits them despite the error.
    exec(db, "CREATE TRIGGER refuse_fundraiser BEFORE INSERT ON users WHEN NEW.username = 'fundraiser' "
             "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    LogCapture log;
    auto done = seed_default_users(db, "initial-pass");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), "SQLite error: refused by the test");
    // The "Creating" line is logged before the insert is tried, so the failed account has that
    // line but no line of success.
    EXPECT_EQ(lines_of(log.str()), (std::vector<std::string>{
                                       "Creating default supervisor user...",
                                       "\u2705 Default supervisor user created (username: admin)",
                                       "Creating default handler user...",
                                       "\u2705 Default handler user created (username: handler)",
                                       "Creating default fundraiser user...",
                                   }));
    // Autocommit is on only outside a transaction: the failure must not leave one open, or later
    // commands would run inside it.
    EXPECT_TRUE(db.in_autocommit());
    // A second connection sees only committed rows; db itself would also show uncommitted ones.
    Database other = open_db(dir / "handler.db");
    EXPECT_EQ(texts(other, "SELECT username FROM users ORDER BY rowid"),
              (std::vector<std::string>{"admin", "handler"}));
}

// Start-up hashes ahead for a new file; the seeding takes those hashes for
// the accounts it creates, as many as it needs, and the accounts come out as
// when it hashes itself.
TEST_F(DefaultAccountsTest, HashesMadeAheadServeTheMissingAccounts) {
    struct Case {
        // Goes between the quotes of an IN list, so "admin', 'fundraiser" becomes IN ('admin',
        // 'fundraiser'). A null pointer means that all accounts are deleted.
        const char* deleted;  // before the second seeding
        std::vector<std::string> created;
    };
    const Case cases[] = {
        {nullptr, {"admin", "handler", "fundraiser"}},
        {"handler", {"handler"}},
        {"admin', 'fundraiser", {"admin", "fundraiser"}},
    };
    for (const auto& c : cases) {
        exec(db, "DELETE FROM users");
        ASSERT_TRUE(seed_default_users(db, "initial-pass"));
        if (c.deleted) {
            exec(db, std::string("DELETE FROM users WHERE username IN ('") + c.deleted + "')");
        } else {
            exec(db, "DELETE FROM users");
        }
        // The accounts that survive the deletion, each with its hash; the check below finds each
        // of them once more, so the hashes made ahead did not replace theirs.
        const auto kept = texts(db, "SELECT id || password_hash FROM users ORDER BY rowid");
        DefaultAccountHashes ahead("initial-pass");
        LogCapture log;
        ASSERT_TRUE(seed_default_users(db, "initial-pass", &ahead));
        std::vector<std::string> expected_lines;
        for (const auto& username : c.created) {
            // Log lines name the role, which equals the username except for admin.
            std::string role = username == "admin" ? "supervisor" : username;
            expected_lines.push_back("Creating default " + role + " user...");
            expected_lines.push_back("\u2705 Default " + role + " user created (username: " + username + ")");
        }
        EXPECT_EQ(lines_of(log.str()), expected_lines) << (c.deleted ? c.deleted : "all");
        EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM users"), 3);
        auto hashes = texts(db, "SELECT password_hash FROM users");
        for (const auto& hash : hashes) EXPECT_TRUE(*verify_password("initial-pass", hash)) << hash;
        // Three different hashes show that no hash made ahead served two accounts.
        EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), 3u);
        for (const auto& row : kept)
            EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM users WHERE id || password_hash = '" + row + "'"), 1);
        // take() gives out one hash at a time until none is left. Of three made ahead, a seeding
        // that creates only the handler leaves 2, one that creates two accounts leaves 1, and a
        // full one leaves 0.
        std::size_t left = 0;
        while (ahead.take()) ++left;
        EXPECT_EQ(left, 3 - c.created.size()) << "the seeding takes only the hashes it needs";
    }
}

TEST(DefaultAccountPassword, TheEnvironmentComesFirstAndNoneIsNeverEmpty) {
    // getenv returns a pointer into the environment, which setenv may invalidate, so the value is
    // copied before the first change; afterwards the pointer only tells whether the variable was
    // set.
    const char* saved = getenv("HALVERN_DEFAULT_ACCOUNT_PASSWORD");
    std::string restore = saved ? saved : "";

    setenv("HALVERN_DEFAULT_ACCOUNT_PASSWORD", "from-env", 1);
    EXPECT_EQ(default_account_password(), "from-env");

    unsetenv("HALVERN_DEFAULT_ACCOUNT_PASSWORD");
    // Fixed when the test is built, so a given build runs only one of the two branches below.
    const std::string built = HALVERN_DEFAULT_ACCOUNT_PASSWORD_BUILD;
    if (built.empty()) {
        // No password configured: one nobody knows, different every time.
        auto first = default_account_password();
        EXPECT_GE(first.size(), 32u);
        // Each call makes a new password here, so a caller that needs it twice must keep the first
        // result.
        EXPECT_NE(first, default_account_password());
    } else {
        EXPECT_EQ(default_account_password(), built);
    }

    // A variable that was not set at the start stays unset from the call above. The checks are
    // EXPECTs, which do not end the test early and so cannot skip this line.
    if (saved) setenv("HALVERN_DEFAULT_ACCOUNT_PASSWORD", restore.c_str(), 1);
}

}  // namespace
}  // namespace halvern
