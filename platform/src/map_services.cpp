/*
 * Builds the map service settings from the environment over the defaults and writes them as JSON
 * for the page.
 */
#include "map_services.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/json.hpp"
#include "base/web_origin.hpp"

namespace halvern::platform {

namespace {

// On entry origin holds the default, and it changes only when the variable parses as an origin. An
// empty variable counts as unset and is not reported.
void read_setting(const char* variable, std::string& origin) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return;
    if (auto parsed = parse_web_origin(value)) {
        // Stores the parsed origin's own text rather than the raw variable.
        origin = parsed->text();
        return;
    }
    std::fprintf(stderr, "%s is not an https origin (or http on this machine); using %s\n", variable, origin.c_str());
}

}  // namespace

MapServices map_services_from_environment() {
    MapServices services;
    read_setting("HALVERN_GEOCODER_ORIGIN", services.geocoder);
    read_setting("HALVERN_ROUTER_ORIGIN", services.router);
    read_setting("HALVERN_STREET_MAP_ORIGIN", services.street_map);
    read_setting("HALVERN_SATELLITE_MAP_ORIGIN", services.satellite_map);
    return services;
}

// These key names are what the page reads, so renaming a field must leave them alone.
std::string map_services_json(const MapServices& services) {
    return json::to_compact(json::Object{{"geocoder", services.geocoder},
                                         {"router", services.router},
                                         {"streetMap", services.street_map},
                                         {"satelliteMap", services.satellite_map}});
}

}  // namespace halvern::platform
