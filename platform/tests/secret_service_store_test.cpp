// The stored-login commands on the real Secret Service: GNOME Keyring on a
// session bus of the test's own.
#include "credential_store/secret_service_store.hpp"

#include <gtest/gtest.h>

#include "commands/resources.hpp"
#include "desktop_services.hpp"
#include "testing/command_fixture.hpp"

namespace halvern::platform {
namespace {

using namespace halvern::commands;
using halvern::testing::outcome;

// Runs the stored-login commands for two users against a keyring started for each test.
class SecretServiceStoreTest : public halvern::testing::CommandTest {
protected:
    // The order matters: the keyring must own its bus name before the store is used, and the store
    // must work before a test saves through it.
    void SetUp() override {
        CommandTest::SetUp();
        keyring = std::make_unique<testing::SecretServiceSession>(home);
        ASSERT_TRUE(keyring->ready()) << "the keyring did not take its name on the bus";
        store = secret_service_store();
        install_credential_store(store);
        // The keyring is there once an item can be written (and removed again).
        ASSERT_TRUE(testing::wait_until([&] {
            // All three steps must succeed in one try, and the last one removes the probe, so a
            // finished wait leaves no item behind.
            auto entry = store->entry("halvern-probe", "probe");
            return entry && (*entry)->write_secret("{}") && (*entry)->remove();
        })) << "the keyring did not come up";
        alice = add_user("alice");
        bob = add_user("bob");
        alice_token = session_of(alice);
        bob_token = session_of(bob);
    }
    // The store is uninstalled before its keyring goes away, so no command is left pointing at a
    // session that has ended.
    void TearDown() override {
        install_credential_store(nullptr);
        keyring.reset();
    }

    // A failed call returns its error text, so the caller's comparison fails too and prints the
    // reason.
    std::string status(const std::string& token, const std::string& resource) {
        auto answer = get_resource_credential_status(token, resource, *state);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? json::to_compact(to_json(*answer)) : answer.error();
    }

    // Declared before the keyring, so it is destroyed after it: the session's folders outlast the
    // session.
    testing::PrivateHome home;
    std::unique_ptr<testing::SecretServiceSession> keyring;
    std::shared_ptr<CredentialStore> store;
    records::User alice, bob;
    std::string alice_token, bob_token;
};

TEST_F(SecretServiceStoreTest, TwoUsersKeepTheirOwnLoginsAndPasswordsAreNeverAnswered) {
    // A login that was never saved is an ordinary answer with a null email, not an error.
    EXPECT_EQ(status(alice_token, "flock"), R"({"has_credentials":false,"email":null})");
    ASSERT_EQ(outcome(save_resource_credentials(alice_token, "flock", "alice@unit.org", "old secret", *state)), "ok");
    // The quote, backslash and line break test the escaping: they must survive both the JSON and
    // the keyring.
    ASSERT_EQ(outcome(save_resource_credentials(alice_token, "flock", "alice@unit.org", "a's \\ pass\n", *state)), "ok");
    ASSERT_EQ(outcome(save_resource_credentials(bob_token, "flock", "bob@unit.org", "bob pass", *state)), "ok");
    EXPECT_EQ(status(alice_token, "flock"), R"({"has_credentials":true,"email":"alice@unit.org"})");
    EXPECT_EQ(status(bob_token, "flock"), R"({"has_credentials":true,"email":"bob@unit.org"})");
    // Bob's flock login must not show under another service.
    EXPECT_EQ(status(bob_token, "tlo"), R"({"has_credentials":false,"email":null})");

    // One item a service and user, holding the JSON object; the second save replaced the first.
    auto entry = store->entry("halvern-flock", alice.id);
    // Reading the item straight from the store shows what was really written, without the commands
    // in between.
    ASSERT_TRUE(entry);
    auto secret = (*entry)->read_secret();
    // Two checks in one: the read succeeded, and it found an item.
    ASSERT_TRUE(secret && *secret);
    EXPECT_EQ(**secret, R"({"email":"alice@unit.org","password":"a's \\ pass\n"})");
    // The escapes are undone on loading, so the password comes back with a real line break.
    EXPECT_EQ(load_resource_credentials("flock", alice.id)->password, "a's \\ pass\n");
    EXPECT_EQ(load_resource_credentials("flock", bob.id)->password, "bob pass");

    ASSERT_EQ(outcome(delete_resource_credentials(alice_token, "flock", *state)), "ok");
    EXPECT_EQ(outcome(delete_resource_credentials(alice_token, "flock", *state)), "ok");  // nothing left: still ok
    EXPECT_EQ(status(alice_token, "flock"), R"({"has_credentials":false,"email":null})");
    // Alice's deletion must leave Bob's item for the same service alone.
    EXPECT_EQ(status(bob_token, "flock"), R"({"has_credentials":true,"email":"bob@unit.org"})");
    EXPECT_FALSE(load_resource_credentials("flock", alice.id));
}

// Each test runs in a process of its own: no connection was made before.
class NoSessionBusTest : public halvern::testing::CommandTest {};

TEST_F(NoSessionBusTest, TheKeyringErrorSaysWhy) {
    testing::PrivateHome home;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // D-Bus can also find a session bus through the X display, so clearing the bus address alone
    // is not enough.
    unsetenv("DISPLAY");
    install_credential_store(secret_service_store());
    std::string token = session_of(add_user("alice"));
    auto saved = save_resource_credentials(token, "tlo", "a@unit.org", "pw", *state);
    ASSERT_FALSE(saved);
    // rfind from position 0 tests for a prefix. The reason after it comes from the system, so its
    // wording is not fixed here.
    EXPECT_EQ(saved.error().rfind("Keyring error: ", 0), 0u) << saved.error();
    auto status = get_resource_credential_status(token, "tlo", *state);
    ASSERT_FALSE(status);
    // A status query must report the broken keyring as saving does, not claim that there is no
    // login.
    EXPECT_EQ(status.error(), saved.error());
    install_credential_store(nullptr);
}

}  // namespace
}  // namespace halvern::platform
