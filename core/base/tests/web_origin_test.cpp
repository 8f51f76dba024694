/*
 * Checks which texts parse as a web origin and how an accepted one is written back. The host comes
 * back in lower case and trailing slashes are dropped, while a path, a bad port or plain http to
 * another machine is refused.
 */
#include "base/web_origin.hpp"

#include <gtest/gtest.h>

namespace halvern {
namespace {

TEST(WebOrigin, SecureOrOnThisMachineAndNothingButTheOrigin) {
    struct Case {
        const char* text;
        const char* origin;  // none: refused
    } cases[] = {
        {"https://Tiles.Example.org", "https://tiles.example.org"},
        {"https://tiles.example.org:8443//", "https://tiles.example.org:8443"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://localhost", "http://localhost"},
        {"https://[2001:db8::1]", "https://[2001:db8::1]"},
        {"http://10.0.0.5:9000", nullptr},
        {"https://tiles.example.org/styles", nullptr},
        {"https://tiles.example.org:65536", nullptr},
        {"https://tiles.example.org:", nullptr},
        {"https://tiles.example.org:80a", nullptr},
        {"https://a b", nullptr},
        {"https://x;script-src *", nullptr},
        {"tiles.example.org", nullptr},
    };
    for (const auto& c : cases) {
        auto origin = parse_web_origin(c.text);
        if (c.origin) {
            // ASSERT leaves the test here, so the next line does not dereference an empty result.
            ASSERT_TRUE(origin) << c.text;
            EXPECT_EQ(origin->text(), c.origin);
        } else {
            // The streamed text is evaluated only when the check fails, which is when `origin`
            // holds a value.
            EXPECT_FALSE(origin) << c.text << " -> " << origin->text();
        }
    }
}

}  // namespace
}  // namespace halvern
