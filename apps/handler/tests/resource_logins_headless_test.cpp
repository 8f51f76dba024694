// End-to-end tests of the outside services' stored logins through the real
// halvern-headless, on a real GNOME Keyring behind a session bus of the
// test's own: one entry per service and program user, never answered with its
// password, and nowhere but in the keyring.
#include <gtest/gtest.h>


#include "commands/credential_store.hpp"
#include "credential_store/secret_service_store.hpp"
#include "desktop_services.hpp"
#include "headless_process.hpp"
#include "testing/files.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;
using halvern::testing::read_file;

class ResourceLoginsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyring.ready()) << "the keyring did not take the Secret Service's name";
        handler = app.sign_in("handler");
        admin = app.sign_in("admin");
        handler_id = text_of(app.ok("get_current_user", token_args(handler)), "id");
        admin_id = text_of(app.ok("get_current_user", token_args(admin)), "id");
    }

    // The answer less its id, as one line.
    std::string answer(const std::string& cmd, const std::string& token, const std::string& resource,
                       std::initializer_list<json::Object::Member> more = {}) {
        json::Object args{{"token", token}, {"resourceId", resource}};
        for (const auto& [key, value] : more) args.append(key, value);
        std::string line = json::to_compact(app.call(cmd, args));
        return "{" + line.substr(line.find(',') + 1);
    }
    std::string save(const std::string& token, const std::string& resource, const std::string& email,
                     const std::string& password) {
        return answer("save_resource_credentials", token, resource, {{"email", email}, {"password", password}});
    }
    std::string status(const std::string& token, const std::string& resource) {
        return answer("get_resource_credential_status", token, resource);
    }
    // The entry's secret as the keyring holds it, read beside the program
    // (once a process: its connection stays on the first test's bus).
    std::optional<std::string> stored(const std::string& resource, const std::string& user_id) {
        auto entry = platform::secret_service_store()->entry("halvern-" + resource, user_id);
        if (!entry) return "<" + entry.error() + ">";
        auto secret = (*entry)->read_secret();
        if (!secret) return "<" + secret.error() + ">";
        return *secret;
    }

    platform::testing::PrivateHome private_home;
    platform::testing::SecretServiceSession keyring{private_home};
    Headless app{private_home.home()};
    std::string handler, admin, handler_id, admin_id;
};

const std::string no_login = R"({"ok":{"has_credentials":false,"email":null}})";

TEST_F(ResourceLoginsEndToEnd, EachUsersLoginIsKeptApartAndItsPasswordNeverAnswered) {
    EXPECT_EQ(status(handler, "flock"), no_login);

    // A password with every character the page script must carry exactly.
    const std::string first_password = "it's a \\ back\nslash\r";
    EXPECT_EQ(save(handler, "flock", "first@unit.example", first_password), R"({"ok":null})");
    EXPECT_EQ(save(handler, "flock", "k9.hansen@unit.example", "Second-pass"), R"({"ok":null})");
    EXPECT_EQ(status(handler, "flock"), R"({"ok":{"has_credentials":true,"email":"k9.hansen@unit.example"}})")
        << "a second save replaces the first";
    EXPECT_EQ(stored("flock", handler_id), R"({"email":"k9.hansen@unit.example","password":"Second-pass"})");

    // Another user of the program, the same service: an entry of its own.
    EXPECT_EQ(status(admin, "flock"), no_login);
    EXPECT_EQ(save(admin, "flock", "sgt.ross@unit.example", first_password), R"({"ok":null})");
    EXPECT_EQ(status(admin, "flock"), R"({"ok":{"has_credentials":true,"email":"sgt.ross@unit.example"}})");
    EXPECT_EQ(status(handler, "flock"), R"({"ok":{"has_credentials":true,"email":"k9.hansen@unit.example"}})");
    EXPECT_EQ(stored("flock", admin_id), R"({"email":"sgt.ross@unit.example","password":"it's a \\ back\nslash\r"})");
    // The id is not checked against the services: any name is an entry of its own.
    EXPECT_EQ(status(handler, "outlook"), no_login);
    EXPECT_EQ(save(handler, "no-such-service", "x@unit.example", "pw"), R"({"ok":null})");
    EXPECT_EQ(stored("no-such-service", handler_id), R"({"email":"x@unit.example","password":"pw"})");

    // Deleting takes one user's entry only, and deleting nothing is no failure.
    EXPECT_EQ(answer("delete_resource_credentials", handler, "flock"), R"({"ok":null})");
    EXPECT_EQ(status(handler, "flock"), no_login);
    EXPECT_EQ(stored("flock", handler_id), std::nullopt);
    EXPECT_EQ(status(admin, "flock"), R"({"ok":{"has_credentials":true,"email":"sgt.ross@unit.example"}})");
    EXPECT_EQ(answer("delete_resource_credentials", handler, "flock"), R"({"ok":null})");

    // Neither password is in the database or in anything the program wrote.
    std::string database = read_file(app.database());
    std::string log;
    for (const auto& line : app.log_lines()) log += line + "\n";
    for (const std::string& password : {std::string("Second-pass"), std::string("back")}) {
        EXPECT_EQ(database.find(password), std::string::npos) << password;
        EXPECT_EQ(log.find(password), std::string::npos) << password;
    }
}

TEST_F(ResourceLoginsEndToEnd, TheCommandsAskForASessionBeforeTheKeyring) {
    const std::string refused = R"({"err":"Unauthorized: SQLite error: Query returned no rows"})";
    EXPECT_EQ(save("not-a-session", "flock", "a@unit.example", "pw"), refused);
    EXPECT_EQ(status("not-a-session", "flock"), refused);
    EXPECT_EQ(answer("delete_resource_credentials", "not-a-session", "flock"), refused);
    EXPECT_EQ(status(handler, "flock"), no_login) << "the refused save stored nothing";
}

}  // namespace
}  // namespace halvern
