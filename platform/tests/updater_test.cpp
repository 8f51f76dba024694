// The updater against a real HTTPS update server on loopback, with packages
// signed here in minisign's format.
#include "updater.hpp"

#include <botan/auto_rng.h>
#include <botan/ed25519.h>
#include <botan/hash.h>
#include <botan/pubkey.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "base/base64.hpp"
#include "minisign.hpp"
#include "testing/loopback_https_server.hpp"

namespace halvern::platform {
namespace {

using halvern::testing::CannedResponse;
using halvern::testing::LoopbackHttpsServer;
using halvern::testing::ReceivedRequest;

// Both overloads give the standard Base64 alphabet. The byte form carries raw keys and signatures,
// and the string form wraps a whole text file into a setting.
std::string b64(const std::vector<std::uint8_t>& bytes) { return encode_base64(BASE64_STANDARD, bytes); }
std::string b64(const std::string& text) { return encode_base64(BASE64_STANDARD, text); }
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A minisign key pair, as `minisign -G` would make it.
struct SigningKey {
    // Must stay declared before key: members initialise in declaration order, and key draws its
    // random bytes from rng.
    Botan::AutoSeeded_RNG rng;
    Botan::Ed25519_PrivateKey key{rng};
    // Eight bytes, copied into both the public key line and the signature line so a verifier can
    // match the two. The default is the same for every SigningKey, so two default keys differ only
    // in their key pair.
    std::vector<std::uint8_t> key_id;

    explicit SigningKey(std::vector<std::uint8_t> id = {1, 2, 3, 4, 5, 6, 7, 8}) : key_id(std::move(id)) {}

    // Base64 is applied twice: first to the 42-byte line (2 tag bytes, 8 of key id, 32 of key),
    // then to the whole two-line text. The hex in the comment line is fixed and does not follow
    // key_id; it shows the default id with its bytes reversed.
    std::string public_key_setting() const {
        std::vector<std::uint8_t> line = {'E', 'd'};
        line.insert(line.end(), key_id.begin(), key_id.end());
        auto pk = key.get_public_key();
        line.insert(line.end(), pk.begin(), pk.end());
        return b64("untrusted comment: minisign public key 0807060504030201\n" + b64(line) + "\n");
    }

    // "Pure" signs the given bytes directly, so any prehashing has to be done by the caller. Not
    // const because signing needs the mutable rng.
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& message) {
        Botan::PK_Signer signer(key, rng, "Pure");
        return signer.sign_message(message, rng);
    }

    // The Base64 form of a .minisig file for `data`.
    std::string signature_setting(const std::string& data, bool prehashed = true,
                                  const std::string& comment = "timestamp:1765843200\tfile:halvern") {
        std::vector<std::uint8_t> message = bytes_of(data);
        // In prehashed form the 64-byte BLAKE2b digest takes the place of the data, and that
        // digest is what gets signed.
        if (prehashed) {
            auto hash = Botan::HashFunction::create_or_throw("BLAKE2b(512)");
            hash->update(message);
            auto digest = hash->final();
            message.assign(digest.begin(), digest.end());
        }
        auto signature = sign(message);
        // The second tag byte tells the verifier which form was signed: "ED" for prehashed, "Ed"
        // for plain. It must agree with the branch above.
        std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), key_id.begin(), key_id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        // The second signature covers the first signature's 64 bytes followed by the comment text,
        // without the "trusted comment: " label or the newline. This ties the comment to this one
        // signature.
        std::vector<std::uint8_t> global = signature;
        global.insert(global.end(), comment.begin(), comment.end());
        return b64("untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " +
                   comment + "\n" + b64(sign(global)) + "\n");
    }
};

// Turns "timestamp:1765843200" into "timestamp:91765843200" and leaves both signatures as they
// were. The data signature still matches, so only the check over the trusted comment can reject
// the result. The input must contain "timestamp:", or replace throws.
std::string tamper_comment(const std::string& signature_setting) {
    auto file = decode_base64(BASE64_STANDARD, signature_setting);
    std::string text(file->begin(), file->end());
    text.replace(text.find("timestamp:"), 10, "timestamp:9");
    return b64(text);
}

TEST(Minisign, VerifiesOnlyTheSignedDataWithTheRightKey) {
    SigningKey key;
    SigningKey other_key;                                   // same key id, other key
    SigningKey other_id({9, 9, 9, 9, 9, 9, 9, 9});          // other key id
    const std::string data = "package bytes \x01\x02";
    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        std::string public_key;
        bool ok;
    };
    const Case cases[] = {
        {"prehashed", data, key.signature_setting(data), key.public_key_setting(), true},
        {"plain", data, key.signature_setting(data, false), key.public_key_setting(), true},
        {"changed data", data + "!", key.signature_setting(data), key.public_key_setting(), false},
        {"other key", data, other_key.signature_setting(data), key.public_key_setting(), false},
        {"other key id", data, other_id.signature_setting(data), key.public_key_setting(), false},
        {"trusted comment changed", data, tamper_comment(key.signature_setting(data)), key.public_key_setting(), false},
        {"not base64", data, "%%%", key.public_key_setting(), false},
        {"empty signature", data, "", key.public_key_setting(), false},
        {"key not base64", data, key.signature_setting(data), "not a key!", false},
    };
    for (const auto& c : cases) {
        auto verified = verify_minisign(c.data, c.signature, c.public_key);
        // error() is read only on failure, since a successful result has no error to print.
        EXPECT_EQ(verified.ok(), c.ok) << c.name << ": " << (verified.ok() ? "" : verified.error());
    }
}

TEST(Updater, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        // Compared exactly, so compare_versions has to return -1, 0 or 1 and not just a value of
        // the right sign.
        int expected;
    };
    // The rows pin numeric order (1.10.0 is above 1.9.2, though it sorts lower as text), an
    // ignored leading "v", a missing part counted as zero, and a pre-release ranked below its
    // release.
    const Case cases[] = {
        {"1.0.4", "1.0.4", 0}, {"1.10.0", "1.9.2", 1}, {"1.0.4", "1.0.5", -1}, {"v2.0.0", "1.99.99", 1},
        {"1.0.4-beta", "1.0.4", -1}, {"1.0", "1.0.0", 0}, {"1.0.4", "1.0.4-rc.1", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Updater, WithoutServerOrKeyTheCheckSaysNotConfigured) {
    SigningKey key;
    // The first row lacks the server and the second lacks the public key. Either gap alone must
    // give the "not configured" error, not a connection failure.
    const UpdaterSettings cases[] = {
        {"", key.public_key_setting(), ""},
        {"https://127.0.0.1:1", "", ""},
    };
    for (const auto& settings : cases) {
        auto checked = check_for_update(settings, "1.0.4");
        ASSERT_FALSE(checked.ok());
        EXPECT_NE(checked.error().find("not configured"), std::string::npos) << checked.error();
    }
}

TEST(Updater, CheckAsksTheAddressForThisTargetAndVersion) {
    struct Case {
        CannedResponse response;
        bool ok;
        // Empty with ok true means there is no update to offer; with ok false it is not looked at.
        std::optional<std::string> version;
    };
    // Both a 204 and an offer of 1.0.3 to a running 1.0.4 count as success without an update. A
    // newer version lacking url and signature is an error, as are a body that is not JSON and a
    // 500.
    const Case cases[] = {
        {{204, ""}, true, std::nullopt},
        {{200, R"({"version":"1.0.3","url":"https://x/p","signature":"s"})", "application/json"}, true, std::nullopt},
        {{200, R"({"version":"1.1.0","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z","url":"https://x/p","signature":"s"})",
          "application/json"},
         true, "1.1.0"},
        {{200, R"({"version":"1.1.0"})", "application/json"}, false, std::nullopt},
        {{200, "not json"}, false, std::nullopt},
        {{500, "down"}, false, std::nullopt},
    };
    SigningKey key;
    for (const auto& c : cases) {
        // A new server for each row keeps its request list separate, so exactly one request is
        // expected below.
        LoopbackHttpsServer server([&](const ReceivedRequest&) { return c.response; });
        UpdaterSettings settings{server.origin() + "/", key.public_key_setting(), server.ca_file()};
        while (settings.server.back() == '/') settings.server.pop_back();
        auto checked = check_for_update(settings, "1.0.4");
        ASSERT_EQ(checked.ok(), c.ok) << c.response.body << (checked.ok() ? "" : checked.error());
        // Fatal on mismatch, because the next line indexes the first request.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].target, "/update/linux/x86_64/1.0.4");
        if (c.ok) {
            // Two layers: checked holds the outcome, and inside it an optional release.
            ASSERT_EQ(checked->has_value(), c.version.has_value());
            if (c.version) {
                EXPECT_EQ((*checked)->version, *c.version);
                EXPECT_EQ((*checked)->body, "Fixes");
                EXPECT_EQ((*checked)->date, "2026-12-01T00:00:00Z");
            }
        }
    }
}

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string, which
// matches neither content the install test expects.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Updater, InstallsOnlyAPackageWhoseSignatureChecksOut) {
    const std::string package = "#!/bin/sh\necho new program\n";
    LoopbackHttpsServer server([&](const ReceivedRequest&) { return CannedResponse{200, package}; });
    SigningKey key;
    // Has the same default key id as key, so the id cannot give it away and the signature itself
    // must fail.
    SigningKey stranger;
    UpdaterSettings settings{server.origin(), key.public_key_setting(), server.ca_file()};
    auto target = server.folder() / "halvern";
    struct Case {
        const char* name;
        std::string signature;
        bool installed;
    };
    const Case cases[] = {
        {"signed for other bytes", key.signature_setting("other bytes"), false},
        {"signed by a stranger", stranger.signature_setting(package), false},
        {"no signature", "", false},
        {"signed", key.signature_setting(package), true},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the old content is on disk
        // before the install starts. Each row thus begins from the same program.
        std::ofstream(target, std::ios::trunc) << "old program";
        Release release{"1.1.0", "", "", server.origin() + "/halvern-1.1.0", c.signature};
        auto installed = install_update(settings, release, target);
        EXPECT_EQ(installed.ok(), c.installed) << c.name;
        EXPECT_EQ(read_all(target), c.installed ? package : "old program") << c.name;
        // No ".update" file may remain beside the target, whether the install succeeded or was
        // refused.
        EXPECT_FALSE(std::filesystem::exists(target.string() + ".update")) << c.name;
        if (!c.installed) {
            // rfind with position 0 can match only at the start, so a result of 0 means the
            // message begins with this prefix.
            EXPECT_EQ(installed.error().rfind("The update was refused: ", 0), 0u) << installed.error();
        } else {
            struct stat info {};
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            // The stream above creates the target without execute permission, so the owner's
            // execute bit has to come from install_update.
            EXPECT_TRUE(info.st_mode & S_IXUSR);
        }
    }
}

}  // namespace
}  // namespace halvern::platform
