// The outside services whose portals open in windows over the main one: the
// back end's one list of their resource ids, in order.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace halvern::commands {

inline constexpr std::array<std::string_view, 6> outside_services = {
    "flock", "vigilant", "tlo", "watchduty", "broadcastify", "outlook",
};

// The label of a service's window: its id and "_resource".
inline std::string resource_window_label(std::string_view resource_id) {
    return std::string(resource_id) + "_resource";
}

}  // namespace halvern::commands
