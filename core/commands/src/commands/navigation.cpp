// Turning coordinates or cross-streets into a route.
#include "commands/command_areas.hpp"
#include "records/operations.hpp"

namespace halvern::commands {

void register_navigation_commands(CommandTable& t) {
    t.sync("parse_and_route", record_result("NavigationResult"), not_implemented, record<records::RoutePayload>("payload"));
}

}  // namespace halvern::commands
