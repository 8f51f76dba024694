// Loading, creating and saving link identities, and the pins of known
// nodes, on real files in a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <regex>

#include "link/identity.hpp"
#include "link/known_devices.hpp"
#include "link_test_support.hpp"

namespace halvern::link {
namespace {

using testing::file_state;
using testing::read_fixture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs the identity functions against real files and checks three things together: the result or
// error text, the state of the file, and the number of entries in its folder. The first tests load
// or create an identity, then come stored files that are accepted or refused, and the
// PinnedIdentity tests change pins, each change being saved to the file. Comparing file states
// before and after a call tells an untouched file from one changed in place or replaced. This
// string is the private scalar of the example fixture, kept to check that no error text repeats it
// and that a save preserves it.
const std::string example_d = "jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI";

// Counts direct entries without descending into subfolders. A count above 1 after a load or save
// gives away a temporary file left beside the stored one.
std::size_t entries_in(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(LoadOrCreateIdentity, FirstLoadCreatesFolderAndFileThenReloadsWithoutWriting) {
    TempDir tmp;
    // Neither of the two nested folders exists yet, so the first load has to create both before it
    // can write the file.
    auto data_dir = tmp / "home/.halvern";
    auto identity = load_device_identity(data_dir);
    ASSERT_TRUE(identity.ok()) << identity.error();
    auto path = data_dir / "supervisor-link-identity.json";
    EXPECT_EQ(identity->path, path);
    EXPECT_TRUE(std::regex_match(identity->id, std::regex("DEV-[0-9a-f]{16}")));
    // The id is derived from the public key and the kind, so it can be recomputed and the file has
    // no member for it.
    EXPECT_EQ(identity->id, key_id_from_jwk(identity->public_jwk, "DEV"));
    EXPECT_TRUE(identity->pins.empty());

    auto state = file_state(path);
    EXPECT_EQ(state.mode, 0600);
    // A P-256 coordinate or scalar has 32 bytes, that is 256 bits; at 6 bits a character this
    // takes 43 base64url characters without padding.
    const std::string b64 = "[A-Za-z0-9_-]{43}";
    // The back references \1 and \2 demand that the private key repeats the very x and y of the
    // public one. regex_match covers the whole text, so member order, indentation and the missing
    // final newline are all fixed.
    std::regex layout("\\{\n"
                      "  \"deviceKey\": \\{\n"
                      "    \"publicJwk\": \\{\n"
                      "      \"kty\": \"EC\",\n"
                      "      \"crv\": \"P-256\",\n"
                      "      \"x\": \"(" + b64 + ")\",\n"
                      "      \"y\": \"(" + b64 + ")\"\n"
                      "    \\},\n"
                      "    \"privateJwk\": \\{\n"
                      "      \"kty\": \"EC\",\n"
                      "      \"crv\": \"P-256\",\n"
                      "      \"x\": \"\\1\",\n"
                      "      \"y\": \"\\2\",\n"
                      "      \"d\": \"" + b64 + "\"\n"
                      "    \\}\n"
                      "  \\},\n"
                      "  \"pins\": \\{\\}\n"
                      "\\}");
    EXPECT_TRUE(std::regex_match(state.text, layout)) << state.text;
    EXPECT_EQ(entries_in(data_dir), 1u);  // no temporary file left behind
    // The key that signs is the key whose public half the file names.
    EXPECT_EQ(public_key_from_jwk(identity->public_jwk).value(), identity->signing_key.public_key());

    auto again = load_device_identity(data_dir);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->id, identity->id);
    EXPECT_EQ(again->private_jwk, identity->private_jwk);
    EXPECT_TRUE(file_state(path).same_file_as(state));

    // A file made for a device loads as a node: same key, the other kind.
    auto node = load_or_create_identity(path, "NODE");
    ASSERT_TRUE(node.ok()) << node.error();
    // substr(3) drops "DEV" and keeps the hyphen and digits, so DEV-a0a232c2f194a535 becomes
    // NODE-a0a232c2f194a535.
    EXPECT_EQ(node->id, "NODE" + identity->id.substr(3));
    EXPECT_EQ(node_identity_path(data_dir), data_dir / "supervisor-link-node-identity.json");
}

// Parsing is the first hurdle and the key itself the second: errors from the JSON begin with "bad
// identity file", while a malformed d has its own texts. A P-256 scalar must lie below the group
// order, so a d equal to it is refused. Byte 43 is the plus sign, which standard base64 uses and
// base64url does not.
TEST(LoadOrCreateIdentity, StoredFiles) {
    struct Case {
        std::string fixture;
        std::string id;     // when it loads
        std::size_t pins;
        std::string error;  // when it does not: the whole text, or its start when it ends in "..."
    } cases[] = {
        {"supervisor-link-identity.json", "DEV-a0a232c2f194a535", 2, ""},
        {"identity-extra-member-no-pins.json", "DEV-a0a232c2f194a535", 0, ""},
        // The id follows the stored public key even when d belongs to another.
        {"identity-public-key-of-another-scalar.json", "DEV-727f88fd634c0a57", 2, ""},
        {"identity-truncated.json", "", 0, "bad identity file: EOF while parsing a string at line 12 column ..."},
        {"identity-with-bom.json", "", 0, "bad identity file: expected value at line 1 column ..."},
        {"identity-d-equal-to-order.json", "", 0, "bad P-256 scalar: crypto error"},
        {"identity-d-standard-base64.json", "", 0, "bad base64url: Invalid byte 43, offset 10."},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto path = tmp / "supervisor-link-identity.json";
        write_file(path, read_fixture(c.fixture));
        ::chmod(path.c_str(), 0600);
        // Taken after the mode is set to 0600, because a load tightens a wider mode and that would
        // show up as a change.
        auto before = file_state(path);
        auto identity = load_device_identity(tmp.path());
        if (c.error.empty()) {
            ASSERT_TRUE(identity.ok()) << c.fixture << ": " << identity.error();
            EXPECT_EQ(identity->id, c.id) << c.fixture;
            EXPECT_EQ(identity->pins.size(), c.pins) << c.fixture;
        } else {
            ASSERT_FALSE(identity.ok()) << c.fixture;
            if (c.error.ends_with("..."))
                EXPECT_TRUE(identity.error().starts_with(c.error.substr(0, c.error.size() - 3))) << identity.error();
            else
                EXPECT_EQ(identity.error(), c.error) << c.fixture;
            // An error may be logged or shown, so it must not carry the private scalar.
            EXPECT_EQ(identity.error().find(example_d), std::string::npos);
            // Every later load fails the same way.
            EXPECT_EQ(load_device_identity(tmp.path()).error(), identity.error());
        }
        // Read, never repaired or written back.
        EXPECT_TRUE(file_state(path).same_file_as(before)) << c.fixture;
        EXPECT_EQ(entries_in(tmp.path()), 1u) << c.fixture;
    }
}

TEST(LoadOrCreateIdentity, UnreadableEntriesFailWithTheReadsError) {
    struct Case {
        std::string name;
        // Puts the entry at the given path, where the load then finds it.
        std::function<void(const std::filesystem::path&)> make;
        std::string error;
    } cases[] = {
        {"empty file", [](const auto& p) { write_file(p, ""); }, "bad identity file: EOF while parsing a value at line 1 column 0"},
        {"white space", [](const auto& p) { write_file(p, " \n"); }, "bad identity file: EOF while parsing a value at line 2 column 0"},
        {"not JSON", [](const auto& p) { write_file(p, "deviceKey"); }, "bad identity file: expected value at line 1 column 1"},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, "Is a directory"},
        {"not UTF-8", [](const auto& p) { write_file(p, "{\"deviceKey\": \"\xff\"}"); }, "the file is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto path = tmp / "supervisor-link-identity.json";
        c.make(path);
        auto identity = load_device_identity(tmp.path());
        ASSERT_FALSE(identity.ok()) << c.name;
        EXPECT_EQ(identity.error(), c.error) << c.name;
        EXPECT_EQ(entries_in(tmp.path()), 1u) << c.name;
    }
}

// What is no regular file of the user's own, or more than such a file holds,
// is refused before a byte of it is read (a FIFO's writer is never waited
// for, /dev/zero never read), and left as it was, a link's target too: by
// both readers of the link's stored files, the identities' and the host's
// known devices'.
TEST(StoredLinkFiles, RefuseWhatIsNoSmallRegularFileOfTheUsersOwnAndLeaveItAsItWas) {
    struct Reader {
        std::string file_name;
        // What the reader puts before the shared refusal text; both identity readers add nothing.
        std::string prefix;
        // Drops the loaded value and keeps only success or failure, so that readers with different
        // result types fit one loop. An empty Status means success.
        std::function<Status(const std::filesystem::path& folder)> load;
    } readers[] = {
        {"supervisor-link-identity.json", "",
         [](const auto& folder) -> Status {
             auto loaded = load_device_identity(folder);
             if (!loaded) return loaded.failure();
             return {};
         }},
        {"supervisor-link-node-identity.json", "",
         [](const auto& folder) -> Status {
             auto loaded = load_or_create_identity(node_identity_path(folder), node_kind);
             if (!loaded) return loaded.failure();
             return {};
         }},
        {"supervisor-link-known-devices.json", "bad known devices file: ",
         [](const auto& folder) -> Status {
             auto loaded = load_known_devices(known_devices_path(folder));
             if (!loaded) return loaded.failure();
             return {};
         }},
    };
    for (const Reader& reader : readers) {
        for (const auto& entry : halvern::testing::foreign_entries()) {
            // The entry under test goes into the first folder and anything it refers to into the
            // second, so the first one holds exactly one entry before and after the load.
            TempDir folder, beside;
            const auto path = folder / reader.file_name;
            // Some entries need rights the test may not have. They are noted and skipped instead
            // of failing the run.
            if (!entry.make(path, beside.path())) {
                std::cout << "[ NOTE ] " << entry.name << ": cannot be made here (needs root)\n";
                continue;
            }
            const auto before = halvern::testing::entry_state(path);
            // The target's state is taken as well, since a load that followed a link could alter
            // the target while the link itself stayed the same.
            const auto target_before = halvern::testing::entry_state(beside / "elsewhere.json");
            const Status loaded = reader.load(folder.path());
            ASSERT_FALSE(loaded) << reader.file_name << ", " << entry.name;
            // The expected text is the reader's prefix, the full path and the entry's own refusal,
            // joined without separators, so any space or colon must come from one of these parts.
            EXPECT_EQ(loaded.error(), reader.prefix + path.string() + entry.refusal) << reader.file_name << ", " << entry.name;
            EXPECT_EQ(halvern::testing::entry_state(path), before) << reader.file_name << ", " << entry.name;
            EXPECT_EQ(halvern::testing::entry_state(beside / "elsewhere.json"), target_before)
                << reader.file_name << ", " << entry.name;
            EXPECT_EQ(entries_in(folder.path()), 1u) << reader.file_name << ", " << entry.name;
        }
    }
}

TEST(LoadOrCreateIdentity, AFileOthersMayReadIsRestrictedToItsOwner) {
    TempDir tmp;
    auto path = tmp / "supervisor-link-identity.json";
    write_file(path, read_fixture("supervisor-link-identity.json"));
    ::chmod(path.c_str(), 0644);
    auto before = file_state(path);
    ASSERT_TRUE(load_device_identity(tmp.path()).ok());
    auto after = file_state(path);
    // The mode goes from 0644 to 0600 while text and inode stay the same: the file is changed in
    // place and not written anew, unlike a save, which gives a new inode.
    EXPECT_EQ(after.mode, 0600);
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(after.inode, before.inode);
}

TEST(LoadOrCreateIdentity, ACreatedIdentityThatCannotBeWrittenIsDiscarded) {
    TempDir tmp;
    // A regular file stands where the data folder should be, so no file can be created below it,
    // and the load must return the error instead of an identity that exists only in memory.
    write_file(tmp / "not-a-folder", "x");
    auto identity = load_device_identity(tmp / "not-a-folder");
    ASSERT_FALSE(identity.ok());
    EXPECT_EQ(identity.error(), "Not a directory");
    EXPECT_EQ(read_file(tmp / "not-a-folder"), "x");
}

// Gives each test a fresh folder with a newly created identity. The members are initialised in the
// order of declaration, and path and identity both use tmp, so tmp must stay first. Loading the
// identity also writes the file at path, which the tests then compare against.
struct PinnedIdentity : ::testing::Test {
    TempDir tmp;
    std::filesystem::path path = tmp / "supervisor-link-identity.json";
    LinkIdentity identity = load_device_identity(tmp.path()).value();
};

TEST_F(PinnedIdentity, TrustOnFirstUse) {
    const std::string url = "ws://192.0.2.7:7071";
    // The first contact with an address accepts the id it is given, adds the pin to the identity
    // and saves the file.
    ASSERT_TRUE(check_or_pin_node(identity, url, "NODE-0011223344556677").ok());
    auto pinned = file_state(path);
    EXPECT_NE(pinned.text.find("\"pins\": {\n    \"ws://192.0.2.7:7071\": \"NODE-0011223344556677\"\n  }"),
              std::string::npos)
        << pinned.text;
    EXPECT_EQ(pinned.mode, 0600);

    // Known address, same node: nothing is written.
    ASSERT_TRUE(check_or_pin_node(identity, url, "NODE-0011223344556677").ok());
    EXPECT_TRUE(file_state(path).same_file_as(pinned));

    // Known address, another node: refused, nothing changes.
    auto mismatch = check_or_pin_node(identity, url, "NODE-8899aabbccddeeff");
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error(), "NODE_PIN_MISMATCH");
    // The refusal must leave the earlier pin in memory too, or the next check would accept the
    // other node.
    EXPECT_EQ(identity.pins.at(url), "NODE-0011223344556677");
    EXPECT_TRUE(file_state(path).same_file_as(pinned));
    // A longer id that begins with the pinned one is another id.
    EXPECT_EQ(check_or_pin_node(identity, url, "NODE-00112233445566778").error(), "NODE_PIN_MISMATCH");

    // Addresses compare exactly: a trailing slash is another address.
    ASSERT_TRUE(check_or_pin_node(identity, url + "/", "NODE-8899aabbccddeeff").ok());
    EXPECT_EQ(identity.pins.size(), 2u);

    // After a reset the next contact pins the new node.
    ASSERT_TRUE(remove_pin(identity, url).ok());
    EXPECT_EQ(identity.pins.count(url), 0u);
    ASSERT_TRUE(check_or_pin_node(identity, url, "NODE-8899aabbccddeeff").ok());
    // Reading the file again shows that the removal and the new pin reached the disk, and that
    // changing pins leaves the key and so the id alone.
    auto reloaded = load_device_identity(tmp.path()).value();
    EXPECT_EQ(reloaded.pins, identity.pins);
    EXPECT_EQ(reloaded.id, identity.id);
}

TEST_F(PinnedIdentity, PinsAreWrittenInByteOrderOfTheirAddresses) {
    for (const char* address : {"ws://b:7071", "ws://a:7071/x", "ws://a:7071", "ws://B:7071", "ws://\xc3\xa9:7071"})
        ASSERT_TRUE(check_or_pin_node(identity, address, "NODE-0000000000000001").ok());
    std::string text = read_file(path);
    std::vector<std::size_t> at;
    for (const char* address : {"ws://B:7071", "ws://a:7071\"", "ws://a:7071/x", "ws://b:7071", "ws://\xc3\xa9:7071"})
        at.push_back(text.find(address));
    // npos is the largest size_t, so a missing last address would look sorted; each one must be
    // found first.
    for (std::size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

// Removing an address that has no pin is no error, and the save takes place regardless. The new
// inode shows that a save replaces the file instead of overwriting its contents.
TEST_F(PinnedIdentity, RemovingAnAddressWithoutPinRewritesTheSameText) {
    ASSERT_TRUE(check_or_pin_node(identity, "ws://a", "NODE-0000000000000001").ok());
    auto before = file_state(path);
    ASSERT_TRUE(remove_pin(identity, "ws://elsewhere").ok());
    auto after = file_state(path);
    EXPECT_EQ(after.text, before.text);
    EXPECT_NE(after.inode, before.inode);  // written again
    EXPECT_EQ(after.mode, 0600);
}

TEST_F(PinnedIdentity, SavingDropsMembersTheLayoutDoesNotName) {
    write_file(path, read_fixture("identity-extra-member-no-pins.json"));
    // Loaded afresh, since the identity of the test class still holds the key generated before the
    // fixture took the file's place.
    auto loaded = load_device_identity(tmp.path()).value();
    // No such pin exists; the call serves to trigger a save that changes nothing else.
    ASSERT_TRUE(remove_pin(loaded, "ws://none").ok());
    std::string text = read_file(path);
    EXPECT_EQ(text.find("version"), std::string::npos);
    EXPECT_EQ(text.find("comment"), std::string::npos);
    // Searched with its quotes, because the bare letters could also turn up inside a base64url
    // value.
    EXPECT_EQ(text.find("\"use\""), std::string::npos);
    EXPECT_TRUE(text.ends_with("  \"pins\": {}\n}")) << text;
    EXPECT_EQ(identity_file_from_json(text).value().device_key.private_jwk.d, example_d);
}

TEST_F(PinnedIdentity, AFailedSaveKeepsThePinInMemoryOnly) {
    // With the folder gone the save has nowhere to put its file, so it fails after the pin has
    // been added in memory.
    std::filesystem::remove_all(tmp.path());
    auto saved = check_or_pin_node(identity, "ws://a", "NODE-0000000000000001");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "No such file or directory");
    // The pin is not taken back when the save fails, so after such an error the identity in memory
    // holds more than the disk does.
    EXPECT_EQ(identity.pins.at("ws://a"), "NODE-0000000000000001");
    std::filesystem::create_directories(tmp.path());  // for TempDir's clean-up
}

TEST_F(PinnedIdentity, AWriteCutShortLeavesTheOldFileWhole) {
    // A file-size limit below the file's size makes the write fail the way
    // a full disk does. Run in a child so the limit binds nothing else.
    auto before = file_state(path);
    // The pipe brings the child's result back as text, because a failed expectation inside the
    // child would not be counted in the parent's test run.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Going over the limit raises SIGXFSZ, which by default kills the process; once it is ignored,
    // the write returns an error instead. The child leaves through _exit, so no destructors run
    // and the folder is still there for the parent to inspect.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Both limits are 100 bytes. The file holds five values of 43 characters, 215 before any
        // names or braces, so its write is bound to be cut short.
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The pin is added to the child's copy of the identity; the parent's object does not
        // change.
        auto saved = check_or_pin_node(identity, "ws://a", "NODE-0000000000000001");
        std::string answer = saved.ok() ? std::string("ok") : saved.error();
        (void)!::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[256];
    // The parent has closed its own write end, so if the child dies without answering, this read
    // returns 0 instead of waiting forever.
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Must come before the cast below, which would turn a result of -1 into a huge length.
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "File too large");
    // The old file survives because the new text goes to a separate file first, which takes its
    // place only when complete. The count below shows that the partial file was removed as well.
    EXPECT_TRUE(file_state(path).same_file_as(before));
    EXPECT_EQ(entries_in(tmp.path()), 1u);
}

}  // namespace
}  // namespace halvern::link
