#include "window_shell/permissions.hpp"

namespace halvern::platform {
namespace {

// A request is answered for the page it came from: the navigation policy keeps
// the view on the program's own pages, but the check does not rely on that.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) && is_own_origin(webkit_web_view_get_uri(view))) {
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
