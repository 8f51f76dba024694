// The outside services whose portals open in windows over the main one: the
// back end's one table of them (in order), the stored logins and their
// autofill script, and the bodies of the commands resources.cpp registers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "commands/shell_handle.hpp"
#include "db/app_state.hpp"
#include "records/app_requests.hpp"
#include "records/resources.hpp"

namespace halvern::commands {

struct OutsideService {
    std::string_view id;
    std::string_view display_name;  // the window's title
    // Where its page is served; the environment's HALVERN_RESOURCE_ORIGIN_<ID>
    // (e.g. HALVERN_RESOURCE_ORIGIN_FLOCK) replaces it.
    std::string_view origin;
    std::string_view path;
    // A log-in host besides the page's own (Outlook sends users to Microsoft's sign-in pages).
    std::string_view sign_in_host;
};

inline constexpr std::array<OutsideService, 6> outside_service_table = {{
    {"flock", "Flock Safety", "https://login.flocksafety.com", "/u/login/identifier", {}},
    {"vigilant", "Vigilant", "https://vm.motorolasolutions.com", "/VM8_Auth/Login/VehicleManager_web", {}},
    {"tlo", "TLO", "https://tloxp.tlo.com", "/login", {}},
    {"watchduty", "Watch Duty", "https://app.watchduty.org", "/", {}},
    {"broadcastify", "Broadcastify", "https://www.broadcastify.com", "/login/", {}},
    {"outlook", "Microsoft Outlook", "https://outlook.office.com", "/mail/", "login.microsoftonline.com"},
}};

inline constexpr std::array<std::string_view, outside_service_table.size()> outside_services = [] {
    std::array<std::string_view, outside_service_table.size()> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = outside_service_table[i].id;
    return ids;
}();

// The label of a service's window: its id and "_resource".
inline std::string resource_window_label(std::string_view resource_id) {
    return std::string(resource_id) + "_resource";
}

// Exact, case-sensitive; none for an unknown id.
const OutsideService* find_outside_service(std::string_view resource_id);

// What every service window tells the services it is: a desktop browser.
inline constexpr const char* service_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0.0.0 "
    "Safari/537.36";

// A service's page address and the hosts whose pages are its log-in pages.
// Addresses are https; plain http only on the loopback host, which browsers
// count as secure too (a test's stand-in service).
struct ServiceAddress {
    std::string scheme;
    std::string host;
    std::string url;
};
// None when the origin does not read as such an address.
std::optional<ServiceAddress> service_address(const OutsideService& service);
std::vector<std::string> service_login_hosts(const OutsideService& service, const ServiceAddress& address);

// The credential store's entry of a service and a program user.
inline std::string credential_service_name(std::string_view resource_id) {
    return "halvern-" + std::string(resource_id);
}

// The stored login of that service for that user, or none (no entry, or one
// that cannot be read).
std::optional<records::StoredCredentials> load_resource_credentials(std::string_view resource_id,
                                                                    const std::string& user_id);

// The page script that fills the service's log-in form and submits it once
// a browsing session. The e-mail, the password and the log-in hosts stand in
// it as JSON literals.
std::string build_autofill_script(const std::string& email, const std::string& password,
                                  const std::vector<std::string>& login_hosts);

// Where a box of the page lies on the screen: offset by the main window's
// client area when there is a main window.
struct PlacedBox {
    WindowPosition position;
    WindowSize size;
};
PlacedBox place_box(double x, double y, double width, double height);

Status open_resource_window(ShellHandle& app, const std::string& token, const std::string& resource_id,
                            const records::FlockBounds& bounds, AppState& state);
Status set_resource_bounds(ShellHandle& app, const std::string& resource_id, const records::FlockBounds& bounds);
Status show_resource_window(ShellHandle& app, const std::string& resource_id, const records::FlockBounds& bounds);
Status hide_resource_window(ShellHandle& app, const std::string& resource_id);
Status close_resource_window(ShellHandle& app, const std::string& resource_id);

Status save_resource_credentials(const std::string& token, const std::string& resource_id, const std::string& email,
                                 const std::string& password, AppState& state);
Result<records::ResourceCredentialStatus> get_resource_credential_status(const std::string& token,
                                                                         const std::string& resource_id,
                                                                         AppState& state);
Status delete_resource_credentials(const std::string& token, const std::string& resource_id, AppState& state);

}  // namespace halvern::commands
