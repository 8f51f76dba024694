// Turning a typed destination into a navigation target: a coordinate pair,
// or a street intersection answered with the unit's home position. Pure text
// handling: no session, no database, no lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/operations.hpp"

namespace halvern::commands {

using records::NavigationResult;
using records::RoutePayload;

// Where an intersection route starts from, and the last instruction of it.
struct HomePosition {
    double latitude = 0;
    double longitude = 0;
    std::string turn_instruction;
};

// A home position, none while it is not configured, or the setting's error.
using HomeSetting = Result<std::optional<HomePosition>>;

// The unit's home position from the environment: HALVERN_HOME_LATITUDE and
// HALVERN_HOME_LONGITUDE (decimal degrees) and HALVERN_HOME_TURN_INSTRUCTION.
// None while any of the three is unset or empty; an error when a coordinate
// is not a finite decimal number.
HomeSetting home_position_setting();

// The target for `destination`. Only an intersection uses `home`: it fails
// with the setting's error, or with the not-configured text when there is no
// home position.
Result<NavigationResult> route_destination(std::string_view destination, const HomeSetting& home);

// The longest destination read: an address or a coordinate pair is a line of
// text, and a longer one is refused before it is looked at.
inline constexpr std::size_t max_destination_bytes = 4096;

Result<NavigationResult> parse_and_route(const RoutePayload& payload);

}  // namespace halvern::commands
