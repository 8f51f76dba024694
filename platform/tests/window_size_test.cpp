#include "window_shell/window_size.hpp"

#include <gtest/gtest.h>

namespace halvern::platform {
namespace {

TEST(FirstWindowSize, FitsTheWorkArea) {
    struct Case {
        WindowSize work_area;
        WindowSize size;
        WindowSize minimum;
    };
    const Case cases[] = {
        {{1920, 1080}, {1400, 900}, {1200, 700}},  // room to spare
        {{1400, 900}, {1400, 900}, {1200, 700}},   // just room
        {{1200, 700}, {1200, 700}, {1200, 700}},
        {{1200, 668}, {1200, 668}, {1200, 668}},   // a panel across the bottom
        {{1024, 600}, {1024, 600}, {1024, 600}},   // a small laptop: the minimum gives way too
        {{2560, 800}, {1400, 800}, {1200, 700}},
        {{0, 0}, {1400, 900}, {1200, 700}},        // no monitor reported
        {{320, 200}, {1400, 900}, {1200, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.work_area.width) + "x" + std::to_string(c.work_area.height));
        FirstWindowSize first = first_window_size(c.work_area);
        EXPECT_EQ(first.size.width, c.size.width);
        EXPECT_EQ(first.size.height, c.size.height);
        EXPECT_EQ(first.minimum.width, c.minimum.width);
        EXPECT_EQ(first.minimum.height, c.minimum.height);
    }
}

}  // namespace
}  // namespace halvern::platform
