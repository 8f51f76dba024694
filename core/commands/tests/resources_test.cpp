// The outside-service commands on a real handler.db, with a recording
// stand-in for the shell's windows and an in-memory credential store (the
// real keyring and the real windows are tested under platform/ and in the
// end-to-end tests).
#include "commands/resources.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <map>

#include "commands/credential_store.hpp"
#include "testing/command_fixture.hpp"
#include "testing/log_capture.hpp"

namespace halvern {
namespace {

using namespace halvern::commands;
using namespace halvern::testing;
using records::FlockBounds;

// Follows a service login from saving it, through the credential store, to the script of the
// window that opens the service. The commands reach credentials through one installed store and
// windows through the shell handle, so both are replaced here by in-memory classes. Store entries
// write into one shared map that tests can inspect or spoil, and the window class appends each
// operation to a list, which lets tests check order as well as values. The store must be installed
// before a command that uses credentials runs, and is taken out again after each test.
class MemoryStore : public CredentialStore {
public:
    // Keyed by service name and then account, for example halvern-flock with Alice's user id, so
    // two users of one service never share an entry.
    std::map<std::pair<std::string, std::string>, std::string> secrets;
    // When set, entry() fails before a handle exists, so reading, writing and removing are all cut
    // off at the same point.
    bool unreachable = false;

    // Opening an entry says nothing about whether a secret is stored under it; that shows only
    // when the entry is read or removed.
    Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service, const std::string& account) override {
        if (unreachable) return fail("The name org.freedesktop.secrets was not provided by any .service files");
        struct Entry : CredentialEntry {
            // A reference into the owning store, so an entry must not outlive the MemoryStore that
            // made it.
            MemoryStore& store;
            std::pair<std::string, std::string> key;
            Entry(MemoryStore& s, std::pair<std::string, std::string> k) : store(s), key(std::move(k)) {}
            Result<void> write_secret(const std::string& secret) override {
                // Assignment by key replaces an older secret, so saving twice leaves one entry.
                store.secrets[key] = secret;
                return {};
            }
            Result<std::optional<std::string>> read_secret() override {
                auto it = store.secrets.find(key);
                // Nothing stored is a success holding an empty optional, which keeps it apart from
                // a store that fails.
                if (it == store.secrets.end()) return std::optional<std::string>();
                return std::optional<std::string>(it->second);
            }
            Result<void> remove() override {
                // Removing an absent entry is an error at this level, while the delete command is
                // expected to answer ok for the same case, so this text must not reach its caller.
                if (!store.secrets.erase(key)) return fail("no such entry");
                return {};
            }
        };
        // The pointer is converted to the interface type first, so that the Result is built from
        // exactly the type it holds.
        return std::unique_ptr<CredentialEntry>(std::make_unique<Entry>(*this, std::make_pair(service, account)));
    }
};

// Records every window operation as one line.
class RecordingWindows : public ServiceWindows {
public:
    // The origin that service windows are placed against: a box at x=0, y=0 lands at 100,200.
    // Tests reset it to act as a shell with no main window.
    std::optional<MainWindowGeometry> main{MainWindowGeometry{{100, 200}, {1400, 900}, 1}};
    // Decides what exists() answers and keeps the spec of each built window, so tests can look at
    // its title, script and allowed pages.
    std::map<std::string, ServiceWindowSpec> built;
    std::vector<std::string> calls;

    std::optional<MainWindowGeometry> main_window() override { return main; }
    bool exists(const std::string& label) override { return built.count(label) > 0; }
    // Does not refuse a label that is already built. A needless second build therefore shows up as
    // an extra line in calls.
    Result<void> build(const ServiceWindowSpec& spec) override {
        calls.push_back("build " + spec.label + " " + spec.url);
        built[spec.label] = spec;
        return {};
    }
    Result<void> set_position(const std::string& label, WindowPosition p) override {
        calls.push_back("move " + label + " " + std::to_string(p.x) + "," + std::to_string(p.y));
        return {};
    }
    Result<void> set_size(const std::string& label, WindowSize s) override {
        calls.push_back("size " + label + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
        return {};
    }
    Result<void> show(const std::string& label) override { return note("show " + label); }
    Result<void> hide(const std::string& label) override { return note("hide " + label); }
    Result<void> focus(const std::string& label) override { return note("focus " + label); }
    Result<void> close(const std::string& label) override {
        // Forgetting the label makes exists() false again, so a later open would build a new
        // window.
        built.erase(label);
        return note("close " + label);
    }
    // Fixed, and unlike the 111,197 that the test moves the window to, so the log line with 211,
    // 350 can only come from asking the window.
    Result<WindowPosition> outer_position(const std::string&) override { return WindowPosition{211, 350}; }

private:
    Result<void> note(std::string call) {
        calls.push_back(std::move(call));
        return {};
    }
};

// Gives the commands a shell that has windows but drops emitted events and has an empty data
// folder.
class WindowShell : public ShellHandle {
public:
    explicit WindowShell(ServiceWindows* windows) : windows_(windows) {}
    std::filesystem::path app_data_dir() const override { return {}; }
    void emit(const std::string&, const json::Value&) override {}
    bool has_windows() const override { return true; }
    ServiceWindows* service_windows() override { return windows_; }

private:
    // Not owned; the RecordingWindows must live as long as the shell does.
    ServiceWindows* windows_;
};

class ResourcesTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The store is installed outside the per-test state, so it has to be in place before the
        // first command and cleared in TearDown, or it would carry over into the next test.
        install_credential_store(store);
        alice = add_user("alice");
        bob = add_user("bob");
        alice_token = session_of(alice);
        bob_token = session_of(bob);
    }
    void TearDown() override { install_credential_store(nullptr); }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    RecordingWindows windows;
    // Points at the member declared just above, which is destroyed after it.
    WindowShell shell{&windows};
    records::User alice, bob;
    std::string alice_token, bob_token;
};

TEST_F(ResourcesTest, LoginsAreKeptPerUserAndServiceAndThePasswordIsNeverAnswered) {
    // Compares the whole compact JSON answer, so an extra field such as the password would fail
    // the test, and an absent email has to appear as null.
    auto status = [&](const std::string& token, const std::string& id) {
        auto answer = get_resource_credential_status(token, id, *state);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? json::to_compact(to_json(*answer)) : std::string();
    };
    EXPECT_EQ(status(alice_token, "flock"), R"({"has_credentials":false,"email":null})");
    ASSERT_EQ(outcome(save_resource_credentials(alice_token, "flock", "a@unit.org", "first", *state)), "ok");
    // Saves over the first login with a password holding an apostrophe, a backslash and a double
    // quote.
    ASSERT_EQ(outcome(save_resource_credentials(alice_token, "flock", "a2@unit.org", "p'w\\\"x", *state)), "ok");
    ASSERT_EQ(outcome(save_resource_credentials(bob_token, "flock", "b@unit.org", "bobs", *state)), "ok");
    EXPECT_EQ(status(alice_token, "flock"), R"({"has_credentials":true,"email":"a2@unit.org"})");
    EXPECT_EQ(status(bob_token, "flock"), R"({"has_credentials":true,"email":"b@unit.org"})");
    // A login for flock says nothing about tlo, even for the same user.
    EXPECT_EQ(status(alice_token, "tlo"), R"({"has_credentials":false,"email":null})");
    // The service part of the key is the id with halvern- in front. In the stored JSON the
    // backslash is doubled and the double quote gets a backslash, while the apostrophe stays as it
    // is.
    EXPECT_EQ(store->secrets.at({"halvern-flock", alice.id}), R"({"email":"a2@unit.org","password":"p'w\\\"x"})");
    EXPECT_EQ(store->secrets.size(), 2u);  // saving again replaced the first

    ASSERT_EQ(outcome(delete_resource_credentials(alice_token, "flock", *state)), "ok");
    EXPECT_EQ(outcome(delete_resource_credentials(alice_token, "flock", *state)), "ok");  // nothing there: no error
    EXPECT_EQ(status(alice_token, "flock"), R"({"has_credentials":false,"email":null})");
    // Alice's delete must leave Bob's login for the same service alone.
    EXPECT_EQ(status(bob_token, "flock"), R"({"has_credentials":true,"email":"b@unit.org"})");
}

TEST_F(ResourcesTest, LoginFailuresNameTheirStep) {
    EXPECT_EQ(outcome(save_resource_credentials("nobody", "flock", "e", "p", *state)),
              "Unauthorized: SQLite error: Query returned no rows");
    EXPECT_EQ(outcome(get_resource_credential_status("nobody", "flock", *state)),
              "Unauthorized: SQLite error: Query returned no rows");

    // A secret that does not read: the answer says where, never what it holds.
    store->secrets[{"halvern-tlo", alice.id}] = R"({"email":"a@unit.org","password":12345678})";
    // The stored password is a number where text is expected, so the JSON parses but does not read
    // as a login.
    auto unreadable = get_resource_credential_status(alice_token, "tlo", *state);
    ASSERT_FALSE(unreadable);
    // A search from the end limited to position 0 is a prefix test. The exact column is left open
    // on purpose of the comparison; only the line is pinned.
    EXPECT_EQ(unreadable.error().rfind("The stored login for this service could not be read at line 1 column", 0), 0u)
        << unreadable.error();
    EXPECT_EQ(unreadable.error().find("12345678"), std::string::npos);

    // From here on entry() fails, and the commands must pass its text on behind their own prefix.
    store->unreachable = true;
    EXPECT_EQ(outcome(save_resource_credentials(alice_token, "flock", "e", "p", *state)),
              "Keyring error: The name org.freedesktop.secrets was not provided by any .service files");
    EXPECT_EQ(outcome(delete_resource_credentials(alice_token, "flock", *state)).rfind("Keyring error: ", 0), 0u);
}

TEST_F(ResourcesTest, OpeningChecksTheSessionThenTheService) {
    FlockBounds box{10, 20, 300, 200};
    // Both the token and the service are wrong, so the answer shows which check comes first.
    EXPECT_EQ(outcome(open_resource_window(shell, "nobody", "nope", box, *state)),
              "Unauthorized: SQLite error: Query returned no rows");
    // Service ids are matched with their case: Flock is not flock.
    EXPECT_EQ(outcome(open_resource_window(shell, alice_token, "Flock", box, *state)), "Unknown resource: Flock");
    // Neither refusal may touch a window.
    EXPECT_TRUE(windows.calls.empty());
}

TEST_F(ResourcesTest, AWindowIsBuiltOnceAndPlacedOverTheMainWindow) {
    LogCapture log;
    // With the main window at 100,200 this gives x = 100 + 10.5 = 110.5, rounded to 111, and y =
    // 200 - 3.5 = 196.5, rounded to 197. The width 800.4 becomes 800 and the negative height is
    // raised to 0.
    FlockBounds box{10.5, -3.5, 800.4, -1};
    ASSERT_EQ(outcome(open_resource_window(shell, alice_token, "flock", box, *state)), "ok");
    // The order matters: the window is moved and sized before it is shown, so it does not appear
    // in the wrong place first.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{
                                 "build flock_resource https://login.flocksafety.com/u/login/identifier",
                                 "move flock_resource 111,197",
                                 "size flock_resource 800x0",
                                 "show flock_resource",
                                 "focus flock_resource",
                             }));
    const ServiceWindowSpec& spec = windows.built.at("flock_resource");
    EXPECT_EQ(spec.title, "Flock Safety");
    EXPECT_EQ(spec.user_agent.size(), 111u);
    EXPECT_FALSE(spec.script);  // no stored login, no script
    // The bounds are logged as they came in, while the placement is logged after rounding and
    // clamping.
    EXPECT_EQ(log.take(), "[resource:flock] open called: bounds x=10.5 y=-3.5 w=800.4 h=-1\n"
                          "[resource:flock] main inner_position=(100, 200) inner_size=(1400, 900) scale_factor=1\n"
                          "[resource:flock] set owner -> main window\n"
                          "[resource:flock] created window -> abs=(111, 197) size=(800, 0)\n"
                          "[resource:flock] window shown; outer_position now = (211, 350)\n");

    // The second open builds nothing: the window is placed, shown and focused again.
    windows.calls.clear();
    // Zero offsets put the window exactly on the main window's inner corner.
    ASSERT_EQ(outcome(open_resource_window(shell, alice_token, "flock", FlockBounds{0, 0, 640, 480}, *state)), "ok");
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"move flock_resource 100,200", "size flock_resource 640x480",
                                                       "show flock_resource", "focus flock_resource"}));
    // Only the lines of the second open are expected, so the earlier take() must have emptied the
    // capture. A reused window logs no outer position.
    EXPECT_EQ(log.take(), "[resource:flock] open called: bounds x=0 y=0 w=640 h=480\n"
                          "[resource:flock] main inner_position=(100, 200) inner_size=(1400, 900) scale_factor=1\n"
                          "[resource:flock] reuse existing window -> abs=(100, 200)\n");
}

TEST_F(ResourcesTest, PlacementRoundsAndClamps) {
    // Offsets are added to 100,200 and rounded, with halves going up here: 199.5 gives 200 and 2.5
    // gives 3. Positions are held to the signed 32-bit range and sizes to 0 up to 4294967295, so
    // 1e300 becomes 2147483647 and -7 becomes 0. A NaN ends as 0, even for a position, where the
    // main window's offset is lost with it. In the last case 200 - 2.4 = 197.6 gives 198.
    struct Case {
        FlockBounds bounds;
        std::string move, size;
    } cases[] = {
        {{0.5, -0.5, 2.5, 1e12}, "move tlo_resource 101,200", "size tlo_resource 3x4294967295"},
        {{std::nan(""), 1e300, std::nan(""), -7}, "move tlo_resource 0,2147483647", "size tlo_resource 0x0"},
        {{-1e300, -2.4, 0.49, 0.5}, "move tlo_resource -2147483648,198", "size tlo_resource 0x1"},
    };
    // The window has to exist first, since a bounds change on an unbuilt one does nothing and
    // would leave calls empty.
    ASSERT_EQ(outcome(open_resource_window(shell, alice_token, "tlo", FlockBounds{0, 0, 1, 1}, *state)), "ok");
    for (const auto& c : cases) {
        windows.calls.clear();
        ASSERT_EQ(outcome(set_resource_bounds(shell, "tlo", c.bounds)), "ok");
        EXPECT_EQ(windows.calls, (std::vector<std::string>{c.move, c.size}));  // never shown by a bounds change
    }
    // Without a main window the box is taken as screen coordinates.
    windows.main.reset();
    windows.calls.clear();
    ASSERT_EQ(outcome(show_resource_window(shell, "tlo", FlockBounds{5, 6, 7, 8})), "ok");
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"move tlo_resource 5,6", "size tlo_resource 7x8",
                                                       "show tlo_resource", "focus tlo_resource"}));
}

TEST_F(ResourcesTest, CommandsOnAMissingWindowSucceedAndDoNothing) {
    FlockBounds box{1, 2, 3, 4};
    // These commands take no session token; a known service whose window is not built is simply
    // ok.
    EXPECT_EQ(outcome(set_resource_bounds(shell, "vigilant", box)), "ok");
    EXPECT_EQ(outcome(show_resource_window(shell, "vigilant", box)), "ok");
    EXPECT_EQ(outcome(hide_resource_window(shell, "vigilant")), "ok");
    EXPECT_EQ(outcome(close_resource_window(shell, "vigilant")), "ok");
    EXPECT_TRUE(windows.calls.empty());

    // Now the window exists, so the same two commands must each reach it exactly once.
    ASSERT_EQ(outcome(open_resource_window(shell, alice_token, "vigilant", box, *state)), "ok");
    windows.calls.clear();
    EXPECT_EQ(outcome(hide_resource_window(shell, "vigilant")), "ok");
    EXPECT_EQ(outcome(close_resource_window(shell, "vigilant")), "ok");
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"hide vigilant_resource", "close vigilant_resource"}));
}

TEST_F(ResourcesTest, AStoredLoginBecomesAnIsolatedScriptForTheLoginHostsOnly) {
    // The password mixes an apostrophe, a backslash, double quotes, a line end and a closing
    // script tag, the characters most likely to break out of a string in the script.
    ASSERT_EQ(outcome(save_resource_credentials(alice_token, "outlook", "a@unit.org", "it's \\ \"q\"\n</script>", *state)),
              "ok");
    ASSERT_EQ(outcome(open_resource_window(shell, alice_token, "outlook", FlockBounds{0, 0, 10, 10}, *state)), "ok");
    const auto& spec = windows.built.at("outlook_resource");
    // Stops the test here if there is no script, because the next lines read through the optional.
    ASSERT_TRUE(spec.script);
    // The script is limited to the service's own host and its sign-in host, and the same two hosts
    // appear again in LOGIN_HOSTS inside the source.
    EXPECT_EQ(spec.script->allowed_pages,
              (std::vector<std::string>{"https://outlook.office.com/*", "https://login.microsoftonline.com/*"}));
    const std::string& source = spec.script->source;
    EXPECT_NE(source.find(R"(const EMAIL = "a@unit.org";)"), std::string::npos);
    // The password stands as a JSON literal: quotes and line ends escaped, nothing spliced.
    EXPECT_NE(source.find(R"(const PASSWORD = "it's \\ \"q\"\n</script>";)"), std::string::npos) << source;
    EXPECT_NE(source.find(R"(const LOGIN_HOSTS = ["outlook.office.com","login.microsoftonline.com"];)"),
              std::string::npos);

    // Bob has no login stored: his window would get no script.
    EXPECT_FALSE(load_resource_credentials("outlook", bob.id));
    EXPECT_EQ(load_resource_credentials("outlook", alice.id)->email, "a@unit.org");
}

TEST_F(ResourcesTest, ServiceAddressesAreSecureOrOnLoopback) {
    // The lookup result is used without a check, so flock must stay a known service id.
    const OutsideService& flock = *find_outside_service("flock");
    // A trailing slash on the origin does not double the one in the path, and an upper-case scheme
    // and host come out in lower case. Plain http passes only for the two loopback origins.
    // Another scheme, no scheme, an empty host, a space in the host and port 99999, above the
    // 65535 limit, all give no address.
    struct Case {
        const char* origin;
        const char* url;  // none: "Bad URL"
    } cases[] = {
        {"https://flock.example:8443/", "https://flock.example:8443/u/login/identifier"},
        {"http://127.0.0.1:4000", "http://127.0.0.1:4000/u/login/identifier"},
        {"HTTP://LOCALHOST:4000", "http://localhost:4000/u/login/identifier"},
        {"http://flock.example", nullptr},
        {"ftp://flock.example", nullptr},
        {"https://", nullptr},
        {"https://bad host", nullptr},
        {"https://flock.example:99999", nullptr},
        {"flock.example", nullptr},
    };
    for (const auto& c : cases) {
        // The last argument allows overwriting, so each case replaces the origin of the one
        // before.
        setenv("HALVERN_RESOURCE_ORIGIN_FLOCK", c.origin, 1);
        auto address = service_address(flock);
        if (c.url) {
            ASSERT_TRUE(address) << c.origin;
            EXPECT_EQ(address->url, c.url);
        } else {
            EXPECT_FALSE(address) << c.origin;
        }
    }
    // The same refusal seen through the command, which answers with the error text and must not
    // have built a window.
    setenv("HALVERN_RESOURCE_ORIGIN_FLOCK", "ftp://flock.example", 1);
    EXPECT_EQ(outcome(open_resource_window(shell, alice_token, "flock", FlockBounds{}, *state)), "Bad URL");
    // The environment belongs to the whole process; left set, it would change the address in later
    // tests that open flock.
    unsetenv("HALVERN_RESOURCE_ORIGIN_FLOCK");
    EXPECT_FALSE(windows.exists("flock_resource"));
}

}  // namespace
}  // namespace halvern
