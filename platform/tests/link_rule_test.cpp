/*
 * A table of addresses is run through may_open_externally and each verdict compared, which pins
 * the accepted schemes and how much must follow them.
 */
#include "link_rule.hpp"

#include <gtest/gtest.h>

namespace halvern::platform {
namespace {

TEST(LinkRule, OnlyMailPhoneAndWebAddressesLeaveTheProgram) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://www.example.org/path", true},
        {"http://ab", true},
        {"mailto:jo@example.org", true},
        {"tel:5551234", true},
        {"https://a", false},        // one character after the scheme
        {"mailto:j", false},
        {"https://-bad.example", false},  // no word character first
        {"ftp://files.example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"HTTPS://EXAMPLE.ORG", false},  // the rule is case-sensitive
        {"", false},
        {" https://example.org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_open_externally(c.address), c.allowed) << c.address;
}

}  // namespace
}  // namespace halvern::platform
