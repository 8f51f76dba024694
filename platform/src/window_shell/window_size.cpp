/*
 * Fits the main window's first size and its minimum to the screen's work area, each side on its
 * own.
 */
#include "window_shell/window_size.hpp"

#include <algorithm>

namespace halvern::platform {

FirstWindowSize first_window_size(WindowSize work_area) {
    // One side below the limit is enough to ignore the whole area.
    if (work_area.width < smallest_work_area.width || work_area.height < smallest_work_area.height)
        return {preferred_window_size, least_window_size};
    FirstWindowSize first;
    // A 1024 by 768 area gives size 1024 by 768 and minimum 1024 by 700.
    first.size = {std::min(preferred_window_size.width, work_area.width),
                  std::min(preferred_window_size.height, work_area.height)};
    first.minimum = {std::min(least_window_size.width, work_area.width),
                     std::min(least_window_size.height, work_area.height)};
    return first;
}

}  // namespace halvern::platform
