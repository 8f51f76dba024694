/*
 * Checks RFC 3339 time text, version 4 UUIDs, Argon2 password hashing, and the sign-in, session
 * and account calls built on them. The first tests call plain functions; the AccountsTest ones
 * each run on a new database file with the schema and migrations applied. There insert_user makes
 * an account, login_authenticate turns a name and password into a session, and require_session
 * turns that session's token back into the user. The expiry test passes a hand-moved clock to the
 * last two, so nothing has to wait. Error texts are compared whole or by prefix, so rewording one
 * breaks tests here.
 */
#include "auth/passwords.hpp"
#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/uuid.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <set>
#include <sstream>

#include "db/migrations.hpp"
#include "db/schema.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace std::chrono;
using namespace std::chrono_literals;

// The cast brings the sum to TimePoint's own duration; the 1ns cases below hold only if that keeps
// nanoseconds.
TimePoint at(sys_days day, nanoseconds since_midnight = 0ns) {
    return TimePoint(duration_cast<TimePoint::duration>(day.time_since_epoch() + since_midnight));
}

TEST(FormatRfc3339, UsesTheFewestFractionDigitsThatHoldTheTime) {
    const sys_days day = year{2024} / March / 5;
    const auto base = 7h + 8min + 9s;
    struct Case {
        TimePoint time;
        const char* expected;
    };
    // The fraction has none, 3, 6 or 9 digits: 120 ms gives .120, not .12, and 5 ms keeps its
    // leading zeros as .005. One nanosecond before the epoch must round down to the earlier
    // second, 23:59:59 with .999999999; division towards zero would give second 0 and a negative
    // fraction.
    const Case cases[] = {
        {at(day, base), "2024-03-05T07:08:09+00:00"},
        {at(day, base + 120ms), "2024-03-05T07:08:09.120+00:00"},
        {at(day, base + 5ms), "2024-03-05T07:08:09.005+00:00"},
        {at(day, base + 123456us), "2024-03-05T07:08:09.123456+00:00"},
        {at(day, base + 123456700ns), "2024-03-05T07:08:09.123456700+00:00"},
        {at(day, base + 1ns), "2024-03-05T07:08:09.000000001+00:00"},
        {TimePoint{}, "1970-01-01T00:00:00+00:00"},
        {TimePoint{} - 1ns, "1969-12-31T23:59:59.999999999+00:00"},
        {at(year{2023} / December / 31, 23h + 59min + 59s + 999ms), "2023-12-31T23:59:59.999+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.time), c.expected);
}

TEST(NewUuidV4, IsLowerCaseHyphenatedVersionFourTextThatIsKnownAgain) {
    // The fixed 4 is the version digit, and [89ab] is the variant digit, whose top two bits are
    // 10.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = new_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        EXPECT_TRUE(is_uuid_v4(id)) << id;
        seen.insert(id);
    }
    // A repeated identifier would leave fewer than 200 in the set.
    EXPECT_EQ(seen.size(), 200u);
    const char* others[] = {
        "",
        "my-backup",
        "0b5e8a3c-1f2d-4a6b-9c8d-7e6f5a4b3c2",    // one digit short
        "0b5e8a3c-1f2d-4a6b-9c8d-7e6f5a4b3c2d0",  // one too many
        "0B5E8A3C-1F2D-4A6B-9C8D-7E6F5A4B3C2D",   // upper case
        "0b5e8a3c-1f2d-3a6b-9c8d-7e6f5a4b3c2d",   // version 3
        "0b5e8a3c1-f2d-4a6b-9c8d-7e6f5a4b3c2d",   // a hyphen out of place
        "0b5e8a3c-1f2d-4a6b-9c8d-7e6f5a4b3c2g",   // not hexadecimal
    };
    for (const char* text : others) EXPECT_FALSE(is_uuid_v4(text)) << text;
}

TEST(PasswordHashing, HashesAreSaltedArgon2idPhcStrings) {
    auto first = hash_password("correct horse");
    auto second = hash_password("correct horse");
    ASSERT_TRUE(first && second);
    for (const auto& hash : {*first, *second}) {
        // 31 characters of prefix, 22 for a 16-byte salt, a '$' and 43 for a 32-byte hash, both in
        // Base64 without padding, make 97.
        EXPECT_EQ(hash.size(), 97u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << hash;
        EXPECT_TRUE(*verify_password("correct horse", hash));
        EXPECT_FALSE(*verify_password("correct horsf", hash));
    }
    // Each hash has its own salt, so equal passwords give different texts; a password can be
    // checked only through verify_password, not by hashing it again and comparing.
    EXPECT_NE(*first, *second);
}

// Makes a PHC string directly with libargon2, so that a test can pick the variant, version and
// costs. The raw-hash pointer is null because only the encoded text is wanted. Returning
// out.data() copies up to the terminating null and drops the spare room in the buffer.
std::string encoded_hash(argon2_type type, std::uint32_t version, std::uint32_t t, std::uint32_t m,
                         std::uint32_t p, const std::string& password) {
    const std::string salt = "somesaltsomesalt";
    std::vector<char> out(argon2_encodedlen(t, m, p, static_cast<std::uint32_t>(salt.size()), 24, type) + 1);
    int rc = argon2_hash(t, m, p, password.data(), password.size(), salt.data(), salt.size(), nullptr, 24, out.data(),
                         out.size(), type, version);
    EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
    return out.data();
}

// Verification has to take the variant, version, costs and hash length from the stored text, not
// from the settings new hashes use, or accounts hashed with other costs could not sign in. A
// string that is readable but asks for something unsupported is a mismatch (false), not an error;
// m=7 with one lane, for instance, is below Argon2's minimum of 8 KiB per lane.
TEST(PasswordHashing, StoredHashesOfOtherVariantsAndCostsStillVerify) {
    struct Case {
        const char* what;
        std::string stored;
        bool matches;
    };
    const Case cases[] = {
        {"argon2i v16", encoded_hash(Argon2_i, ARGON2_VERSION_10, 3, 4096, 2, "pw"), true},
        {"argon2d v19", encoded_hash(Argon2_d, ARGON2_VERSION_13, 1, 1024, 1, "pw"), true},
        {"argon2id wrong password", encoded_hash(Argon2_id, ARGON2_VERSION_13, 1, 1024, 1, "other"), false},
        {"unknown algorithm", "$scrypt$ln=4,r=8,p=1$c29tZXNhbHRzb21lc2FsdA$aGFzaGhhc2hoYXNoaGFzaA", false},
        {"no salt or hash", "$argon2id$v=19$m=19456,t=2,p=1", false},
        {"unknown version", "$argon2id$v=18$m=1024,t=1,p=1$c29tZXNhbHRzb21lc2FsdA$aGFzaGhhc2hoYXNoaGFzaA", false},
        {"unknown parameter",
         "$argon2id$v=19$m=1024,t=1,p=1,x=3$c29tZXNhbHRzb21lc2FsdA$aGFzaGhhc2hoYXNoaGFzaA", false},
        {"memory below eight per lane",
         "$argon2id$v=19$m=7,t=1,p=1$c29tZXNhbHRzb21lc2FsdA$aGFzaGhhc2hoYXNoaGFzaA", false},
    };
    for (const auto& c : cases) {
        auto verified = verify_password("pw", c.stored);
        ASSERT_TRUE(verified) << c.what << ": " << verified.error().text();
        EXPECT_EQ(*verified, c.matches) << c.what;
    }
}

// The process's resident memory in KiB, from /proc/self/status.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    // substr(6) drops "VmRSS:"; stol then skips the blanks and stops before the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    // A missing line or an unreadable file gives -1, which the memory test's ASSERT_GT turns into
    // a failure.
    return -1;
}

// Each hash works in 19 MiB of its own, which goes back to the system when
// the hash is done instead of staying in the heap.
TEST(PasswordHashing, TheWorkingMemoryIsReturnedAfterEachHash) {
    auto stored = hash_password("warm-up");  // one-time set-up of the libraries
    ASSERT_TRUE(stored);
    const long before = resident_kib();
    ASSERT_GT(before, 0);
    // Three rounds make six hash computations; a single 19 MiB block newly left resident after the
    // baseline would exceed the 8 MiB allowed.
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(hash_password("password " + std::to_string(k)));
        ASSERT_TRUE(*verify_password("warm-up", *stored));
    }
    EXPECT_LT(resident_kib() - before, 8 * 1024);  // far below one hash's 19 MiB
}

TEST(PasswordHashing, TextsThatAreNoPhcStringAreErrors) {
    // Unlike the unsupported strings above, these cannot be read as PHC strings at all, so the
    // call itself fails and a damaged stored value is not taken for a wrong password. Only the
    // prefix is compared, which leaves the detail after it free to differ.
    for (const char* stored : {"plain", "", "$", "$argon2id$$x", "$Argon2id$v=19", "$argon2id$v=1x$m=1"}) {
        auto verified = verify_password("pw", stored);
        ASSERT_FALSE(verified) << stored;
        EXPECT_EQ(verified.error().text().rfind("Invalid data: Invalid password hash: ", 0), 0u)
            << verified.error().text();
    }
}

// A clock that tests move by hand.
struct ManualClock {
    TimePoint now;
    Clock clock() {
        // The closure holds a pointer to this object, so it sees later changes of now; the
        // ManualClock must stay in place and outlive the Clock.
        return [this] { return now; };
    }
};

class AccountsTest : public ::testing::Test {
protected:
    // Runs before each test. The schema is created before the migrations run on it, and the
    // LogCapture takes up what they log until SetUp returns.
    void SetUp() override {
        db = open_db(dir / "handler.db");
        ASSERT_TRUE(create_schema(db));
        LogCapture log;
        ASSERT_TRUE(run_migrations(db));
    }

    // The password is fixed as "secret", which the sign-in tests rely on. ASSERT cannot be used in
    // a function that returns a value, so a failed insert is reported by EXPECT and the test goes
    // on with an empty User.
    User add_user(const std::string& username, const std::string& full_name = "Full Name",
                  UserRole role = UserRole::Handler) {
        auto user = insert_user(db, username, "secret", full_name, role, std::nullopt);
        EXPECT_TRUE(user) << user.error().text();
        return user ? *user : User{};
    }

    // Puts both outcomes into one string, "user dana" or the error text, so that one comparison
    // shows who was accepted or why nobody was.
    std::string session_error(std::string_view token, const Clock& clock = system_now) {
        auto user = require_session(db, token, clock);
        return user ? "user " + user->username : user.error().text();
    }

    // Members are destroyed in reverse order: with dir declared first, db goes before the
    // directory that holds its file.
    TempDir dir;
    Database db;
};

TEST_F(AccountsTest, ASessionLastsExactlyTwentyFourHours) {
    add_user("dana");
    // The half second gives the expiry a fraction, which tests the order of the texts:
    // "10:00:00+00:00" sorts before "10:00:00.500+00:00" because '+' comes before '.', and
    // "10:00:00.500000001+00:00" sorts after it because '0' comes after '+'.
    const TimePoint opened = at(year{2024} / June / 1, 10h + 500ms);
    ManualClock clock{opened};
    auto login = login_authenticate(db, "dana", "secret", clock.clock());
    ASSERT_TRUE(login) << login.error().text();
    EXPECT_EQ(login->session.expires_at, "2024-06-02T10:00:00.500+00:00");

    struct Case {
        TimePoint now;
        bool accepted;
    };
    // The end is exclusive: one nanosecond earlier is accepted, the expiry itself is refused.
    const TimePoint expiry = opened + 24h;
    const Case cases[] = {
        {opened, true},
        {expiry - 1ns, true},
        {expiry - 500ms, true},  // the same second without a fraction sorts before it
        {expiry, false},
        {expiry + 1ns, false},   // nine digits after three: later, and refused
        {expiry + 1s, false},
    };
    for (const auto& c : cases) {
        clock.now = c.now;
        EXPECT_EQ(session_error(login->session.token, clock.clock()),
                  c.accepted ? "user dana" : "SQLite error: Query returned no rows")
            << format_rfc3339(c.now);
    }
}

TEST_F(AccountsTest, TheSessionTableKeepsOnlyTheTokensDigest) {
    add_user("dana");
    auto login = login_authenticate(db, "dana", "secret");
    ASSERT_TRUE(login);
    const std::string& token = login->session.token;
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    auto stored = texts(db, "SELECT token FROM sessions");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0], token);
    EXPECT_EQ(stored[0], session_token_digest(token));
    // This well-known SHA-256 value pins the algorithm and the lower-case hex form; the comparison
    // above shows only that the table and the function agree.
    EXPECT_EQ(session_token_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The digest itself is no token.
    EXPECT_EQ(session_error(stored[0]), "SQLite error: Query returned no rows");
}

TEST_F(AccountsTest, TheSessionCheckRefusesWhatIsNotALiveSessionOfAnActiveAccount) {
    auto user = add_user("dana");
    auto login = login_authenticate(db, "dana", "secret");
    ASSERT_TRUE(login);
    // The lookup goes by a digest of the exact characters, so the same UUID in capitals is a
    // different token.
    std::string upper = login->session.token;
    // toupper is defined only for unsigned char values and EOF, hence the inner cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    EXPECT_EQ(session_error(login->session.token), "user dana");
    EXPECT_EQ(session_error(""), "SQLite error: Query returned no rows");
    EXPECT_EQ(session_error(upper), "SQLite error: Query returned no rows");

    // This statement touches only users, yet the token that worked above stops at once: the check
    // covers the account as well as the session. Sign-in with the right password then fails too,
    // while get_user_by_id still returns the account.
    exec(db, "UPDATE users SET is_active = 0 WHERE id = ?1", {user.id});
    EXPECT_EQ(session_error(login->session.token), "SQLite error: Query returned no rows");
    auto again = login_authenticate(db, "dana", "secret");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "SQLite error: Query returned no rows");
    auto inactive = get_user_by_id(db, user.id);
    ASSERT_TRUE(inactive);
    EXPECT_FALSE(inactive->is_active);
}

TEST_F(AccountsTest, SignOutEndsOneSessionOnly) {
    add_user("dana");
    auto first = login_authenticate(db, "dana", "secret");
    auto second = login_authenticate(db, "dana", "secret");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->session.token, second->session.token);
    // The result is the number of sessions deleted, so signing out twice is no error: 1, then 0.
    EXPECT_EQ(*logout_delete_session(db, first->session.token), 1);
    EXPECT_EQ(*logout_delete_session(db, first->session.token), 0);
    EXPECT_EQ(session_error(first->session.token), "SQLite error: Query returned no rows");
    // Sign-out goes by token, not by account, so the other session of the same user lives on.
    EXPECT_EQ(session_error(second->session.token), "user dana");
}

TEST_F(AccountsTest, SignInRefusals) {
    add_user("dana");
    // Written in SQL because insert_user would hash the password, and this row needs a
    // password_hash that is no PHC string. is_active is left to the column's default.
    exec(db, "INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
             "VALUES ('u9', 'plain', 'plain', 'Plain', 'handler', 'now')");
    struct Case {
        const char* username;
        const char* password;
        std::string expected;
    };
    // User names match in their exact letter case. For "plain" the typed password equals the
    // stored text, but the sign-in still fails because that text cannot be read as a hash.
    const Case cases[] = {
        {"dana", "secret", "signed in"},
        {"Dana", "secret", "SQLite error: Query returned no rows"},
        {"nobody", "secret", "SQLite error: Query returned no rows"},
        {"dana", "wrong", "Invalid data: Invalid credentials"},
        {"plain", "plain", "Invalid data: Invalid password hash: the hash does not begin with '$'"},
    };
    for (const auto& c : cases) {
        auto login = login_authenticate(db, c.username, c.password);
        EXPECT_EQ(login ? "signed in" : login.error().text(), c.expected) << c.username << "/" << c.password;
    }
}

TEST_F(AccountsTest, UsersAreCreatedOnceAndListedByFullNameInByteOrder) {
    auto created = add_user("f1", "alice", UserRole::Fundraiser);
    EXPECT_EQ(created.role, UserRole::Fundraiser);
    EXPECT_TRUE(created.is_active);
    // Reads the column itself, as the returned role would not show which text was stored.
    EXPECT_EQ(*query_text(db, "SELECT role FROM users WHERE id = ?1", created.id), "fundraiser");
    add_user("b1", "Bob");
    add_user("a1", "Alice", UserRole::Supervisor);

    auto duplicate = insert_user(db, "f1", "x", "Again", UserRole::Handler, std::nullopt);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().text(), "SQLite error: UNIQUE constraint failed: users.username");

    auto users = list_users(db);
    ASSERT_TRUE(users);
    std::vector<std::string> names;
    for (const auto& user : *users) names.push_back(user.full_name);
    // Byte order puts capitals before small letters, so "Bob" ('B' is 0x42) precedes "alice" ('a'
    // is 0x61); ignoring case would put "Bob" last. The accounts were added in the opposite order,
    // and the refused duplicate has left no row.
    EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob", "alice"}));

    auto unknown = get_user_by_id(db, "missing");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "SQLite error: Query returned no rows");
}

TEST_F(AccountsTest, ASessionNeedsAnExistingAccount) {
    // SQLite by default leaves foreign keys unenforced until a connection switches them on, so
    // this also shows that the connection from open_db enforces them.
    auto session = create_session(db, "no-such-user");
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().text(), "SQLite error: FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace halvern
