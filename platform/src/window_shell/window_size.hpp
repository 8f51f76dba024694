// The main window's first size: what suits the page (1400 by 900, at least
// 1200 by 700) where the screen's work area has room for it, else the work
// area itself, so that no part of the window opens off the screen.
#pragma once

namespace halvern::platform {

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct FirstWindowSize {
    WindowSize size;
    WindowSize minimum;
};

inline constexpr WindowSize preferred_window_size{1400, 900};
inline constexpr WindowSize least_window_size{1200, 700};
// Below this a work area is taken to be unknown (a display that reports none).
inline constexpr WindowSize smallest_work_area{640, 480};

FirstWindowSize first_window_size(WindowSize work_area);

}  // namespace halvern::platform
