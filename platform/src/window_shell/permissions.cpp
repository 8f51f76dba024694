#include "window_shell/permissions.hpp"

#include <string_view>

namespace halvern::platform {
namespace {

// Whether the view shows one of the program's own pages (the navigation
// policy keeps it there, but a request is answered for the page it came from).
bool shows_own_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return false;
    std::string_view address(uri);
    std::string_view origin(app_origin);
    return address.substr(0, origin.size()) == origin &&
           (address.size() == origin.size() || address[origin.size()] == '/');
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) && shows_own_page(view)) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void answer_permission_requests(WebKitWebView* view) {
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace halvern::platform
