// The navigation map's services: settings over the public services, carried
// to the page by the bridge and let through by the page's policy.
#include "map_services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "embedded_assets.hpp"
#include "window_shell/page_bridge.hpp"

namespace halvern::platform {
namespace {

// Each variable a test sets must be listed here, or it is not cleared between tests.
const char* const variables[] = {"HALVERN_GEOCODER_ORIGIN", "HALVERN_ROUTER_ORIGIN", "HALVERN_STREET_MAP_ORIGIN",
                                 "HALVERN_SATELLITE_MAP_ORIGIN"};

struct MapServicesTest : ::testing::Test {
    // Settings from the shell that started the tests would otherwise replace the public services
    // expected below.
    void SetUp() override {
        for (const char* v : variables) unsetenv(v);
    }
    // The environment belongs to the whole process, so it is cleared again even when an assertion
    // ended the test early.
    void TearDown() override { SetUp(); }
};

TEST_F(MapServicesTest, PublicServicesUnlessASettingNamesAnother) {
    MapServices public_services = map_services_from_environment();
    EXPECT_EQ(public_services.geocoder, "https://nominatim.openstreetmap.org");
    std::string policy = page_content_security_policy(public_services);
    EXPECT_NE(policy.find("https://*.cartocdn.com"), std::string::npos);
    // The text runs from the directive's name to its semicolon, so an added, lost or reordered
    // origin fails.
    EXPECT_NE(policy.find("connect-src 'self' asset: https://basemaps.cartocdn.com https://*.cartocdn.com "
                          "https://server.arcgisonline.com https://nominatim.openstreetmap.org "
                          "https://router.project-osrm.org;"),
              std::string::npos)
        << policy;

    setenv("HALVERN_GEOCODER_ORIGIN", "http://127.0.0.1:4100/", 1);
    setenv("HALVERN_ROUTER_ORIGIN", "http://localhost:4101", 1);
    setenv("HALVERN_STREET_MAP_ORIGIN", "http://127.0.0.1:4102", 1);
    // Copied as it stands, the semicolon would end one directive and start another. The public
    // satellite origin stays in force instead.
    setenv("HALVERN_SATELLITE_MAP_ORIGIN", "https://tiles.example.org; script-src *", 1);  // refused
    MapServices local = map_services_from_environment();
    EXPECT_EQ(map_services_json(local),
              R"({"geocoder":"http://127.0.0.1:4100","router":"http://localhost:4101",)"
              R"("streetMap":"http://127.0.0.1:4102","satelliteMap":"https://server.arcgisonline.com"})");
    policy = page_content_security_policy(local);
    // A street map setting replaces both public street map origins rather than adding to them.
    EXPECT_EQ(policy.find("cartocdn"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("script-src *"), std::string::npos) << policy;
    EXPECT_NE(policy.find("img-src 'self' asset: data: blob: http://127.0.0.1:4102 https://server.arcgisonline.com;"),
              std::string::npos)
        << policy;
    // Geocoder and router close their list in this order, so the semicolon comes right after the
    // router's port.
    EXPECT_NE(policy.find("http://127.0.0.1:4100 http://localhost:4101;"), std::string::npos) << policy;

    std::string script = bridge_script("0123abcd", local);
    // The page receives exactly the JSON checked above, frozen, with no placeholder left.
    EXPECT_NE(script.find("api.mapServices = Object.freeze(" + map_services_json(local) + ");"), std::string::npos);
    EXPECT_EQ(script.find("@MAP_SERVICES@"), std::string::npos);
}

}  // namespace
}  // namespace halvern::platform
