// The known devices file: what it reads and refuses, the order and the cap
// of remembered devices, and that a file it cannot read is never replaced.
#include <gtest/gtest.h>

#include "link/known_devices.hpp"
#include "link_test_support.hpp"

namespace halvern::link {
namespace {

using testing::TempDir;

// Each n gives its own id and its own x, so pairing one device's id with another's key makes a
// mismatch. The x and y are not real coordinates: the known devices file stores keys as text and
// reads them back without checking the point.
KnownDevice device(int n) {
    return KnownDevice{"DEV-" + std::to_string(n), PublicJwk{"EC", "P-256", "x" + std::to_string(n), "y"}};
}

// Unknown keys beside devices are ignored, but a missing member or a wrong type refuses the whole
// text instead of dropping the one entry.
TEST(KnownDevicesFile, ReadsWhatItWritesAndRefusesTheRest) {
    KnownDevices two{{device(1), device(2)}};
    auto again = known_devices_from_json(known_devices_text(two));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->devices, two.devices);

    struct Case {
        std::string text;
        std::string error;  // empty: read
    } cases[] = {
        {R"({"devices":[]})", ""},
        {R"({"devices":[{"deviceId":"DEV-1","publicJwk":{"kty":"EC","crv":"P-256","x":"x1","y":"y"}}],"more":1})", ""},
        {R"({})", "missing field `devices`"},
        {R"({"devices":[{"deviceId":"DEV-1"}]})", "missing field `publicJwk`"},
        {R"({"devices":{}})", "invalid type"},
        {R"({"devices":[)", "EOF while parsing"},
    };
    for (const Case& c : cases) {
        auto read = known_devices_from_json(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read) << c.text << ": " << read.error();
        } else {
            ASSERT_FALSE(read) << c.text;
            // Only a fragment of the message is looked for, so whatever surrounds it, such as a
            // position, may change without breaking the case.
            EXPECT_NE(read.error().find(c.error), std::string::npos) << c.text << ": " << read.error();
        }
    }
}

// The return value tells the caller whether the list changed and so needs saving. The list goes
// from [1] to [1, 2], stays there when 2 is repeated, and becomes [2, 1] when 1 is decided again.
TEST(KnownDevicesFile, TheNewestDecisionGoesLastAndTheOldestGoesBeyondTheCap) {
    KnownDevices known;
    EXPECT_TRUE(remember_known_device(known, device(1)));
    EXPECT_TRUE(remember_known_device(known, device(2)));
    EXPECT_FALSE(remember_known_device(known, device(2)));  // already the newest: nothing to write
    // An older entry is moved to the end, not added twice; a second copy would use up a place
    // under the cap.
    EXPECT_TRUE(remember_known_device(known, device(1)));
    EXPECT_EQ(known.devices, (std::vector<KnownDevice>{device(2), device(1)}));
    EXPECT_TRUE(known.contains("DEV-1", device(1).public_jwk));
    EXPECT_FALSE(known.contains("DEV-1", device(2).public_jwk));  // the id with another key is not known

    // Offers exactly max_known_devices new devices, numbered 3 to the cap plus 2. With the two
    // already held, that is two too many, so DEV-2 and DEV-1 are pushed out and DEV-3 becomes the
    // oldest one kept.
    for (int n = 3; n < static_cast<int>(max_known_devices) + 3; ++n) remember_known_device(known, device(n));
    EXPECT_EQ(known.devices.size(), max_known_devices);
    EXPECT_FALSE(known.contains("DEV-2", device(2).public_jwk));
    EXPECT_FALSE(known.contains("DEV-1", device(1).public_jwk));
    EXPECT_TRUE(known.contains("DEV-3", device(3).public_jwk));
}

TEST(KnownDevicesFile, SavedPrivatelyAndAnUnreadableFileIsRefusedUntouched) {
    TempDir dir;
    const auto path = known_devices_path(dir.path());
    // Nothing has been saved yet: a file that does not exist reads as an empty list, not as an
    // error.
    auto none = load_known_devices(path);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->devices.empty());

    ASSERT_TRUE(save_known_devices(path, KnownDevices{{device(7)}}));
    EXPECT_EQ(testing::file_state(path).mode, 0600u);
    auto loaded = load_known_devices(path);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->devices, std::vector<KnownDevice>{device(7)});

    // As large as the file may be, and a byte more.
    const std::string listed = known_devices_text(KnownDevices{{device(8)}});
    // Spaces after the closing brace are still valid JSON, so the text reads the same at any
    // length and size alone decides. The padding brings the file to exactly 1048576 bytes.
    testing::write_file(path, listed + std::string((1 << 20) - listed.size(), ' '));
    auto largest = load_known_devices(path);
    ASSERT_TRUE(largest) << largest.error();
    EXPECT_EQ(largest->devices, std::vector<KnownDevice>{device(8)});
    testing::write_file(path, listed + std::string((1 << 20) - listed.size() + 1, ' '));
    auto larger = load_known_devices(path);
    ASSERT_FALSE(larger);
    EXPECT_EQ(larger.error(), "bad known devices file: " + path.string() + " is larger than 1 MiB");

    testing::write_file(path, "{\"devices\": [");
    // Taken after the broken text is written and before it is loaded. The later comparison covers
    // inode, modification time and bytes, so even a rewrite with identical contents would be
    // noticed.
    const auto before = testing::file_state(path);
    auto refused = load_known_devices(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("bad known devices file: ", 0), 0u) << refused.error();
    EXPECT_TRUE(testing::file_state(path).same_file_as(before));
}

}  // namespace
}  // namespace halvern::link
