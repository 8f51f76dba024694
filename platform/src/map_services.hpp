// The outside services the page's navigation map reaches by itself: the
// geocoder, the router and the two map-tile hosts. Each is a setting (the
// environment's HALVERN_GEOCODER_ORIGIN, HALVERN_ROUTER_ORIGIN,
// HALVERN_STREET_MAP_ORIGIN and HALVERN_SATELLITE_MAP_ORIGIN) over the public
// services; the page's policy lets it reach exactly these.
#pragma once

#include <string>

namespace halvern::platform {

struct MapServices {
    std::string geocoder = "https://nominatim.openstreetmap.org";
    std::string router = "https://router.project-osrm.org";
    std::string street_map = "https://basemaps.cartocdn.com";
    std::string satellite_map = "https://server.arcgisonline.com";
};

// The defaults with every valid setting in place; an invalid one is reported
// on standard error and left at its default.
MapServices map_services_from_environment();

// {"geocoder":..,"router":..,"streetMap":..,"satelliteMap":..} for the page.
std::string map_services_json(const MapServices& services);

}  // namespace halvern::platform
