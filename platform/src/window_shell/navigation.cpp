#include "window_shell/navigation.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "desktop_kinds.hpp"
#include "link_rule.hpp"
#include "window_shell.hpp"
#include "window_shell/asset_protocol.hpp"

namespace halvern::platform {

namespace fs = std::filesystem;

namespace {

void open_externally(const std::string& uri) {
    if (!may_open_externally(uri)) {
        std::fprintf(stderr, "Refused to open %s outside the program\n", escaped_for_log(uri).c_str());
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::fprintf(stderr, "Could not open %s: %s\n", escaped_for_log(uri).c_str(),
                     escaped_for_log(error ? error->message : "unknown error").c_str());
        g_clear_error(&error);
    }
}

// Kinds the web engine shows itself; every other kind (PDF, office files,
// archives, ...) goes to the desktop's application for it.
bool shown_in_viewer(const std::string& media_type) {
    for (const char* family : {"image/", "video/", "audio/", "text/"})
        if (media_type.rfind(family, 0) == 0) return true;
    return false;
}

// What the page shows when a stored file did not open: its name, its kind
// as the desktop names it, the folder it is kept in, and why.
void tell_page_not_opened(const fs::path& file, const std::string& media_type, const char* reason,
                          const std::string& detail) {
    gchar* content_type = g_content_type_from_mime_type(media_type.c_str());
    gchar* description = content_type ? g_content_type_get_description(content_type) : nullptr;
    std::string kind = description ? description : media_type;
    g_free(description);
    g_free(content_type);
    emit_to_main_window(std::string(stored_file_not_opened_event),
                        json::Object{{"file", file.filename().string()},
                                     {"kind", kind},
                                     {"folder", file.parent_path().string()},
                                     {"reason", std::string(reason)},
                                     {"detail", detail}});
}

// A stored file the viewer does not show (not there, or outside what it
// shows): the page says which and why, as the log does.
void tell_page_refused(const Shell& shell, const std::string& uri, const std::string& why) {
    std::fprintf(stderr, "viewer: refused %s (%s)\n", escaped_for_log(uri).c_str(), escaped_for_log(why).c_str());
    auto named = asset_address_path(shell, uri);
    const fs::path file = named ? *named : fs::path();
    tell_page_not_opened(file, media_type_of(file), "not-viewable", why);
}

void open_with_desktop(const fs::path& file, const std::string& media_type) {
    const std::string name = escaped_for_log(file.filename().string());
    if (!desktop_may_open(file)) {
        std::fprintf(stderr, "viewer: %s (%s) is no document kind; not handed to the desktop\n", name.c_str(),
                     media_type.c_str());
        tell_page_not_opened(file, media_type, "refused", {});
        return;
    }
    GFile* handle = g_file_new_for_path(file.c_str());
    gchar* uri = g_file_get_uri(handle);
    g_object_unref(handle);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::fprintf(stderr, "viewer: %s opens in the desktop's application for %s\n", name.c_str(),
                     media_type.c_str());
    } else {
        const std::string detail = error ? error->message : "unknown error";
        std::fprintf(stderr, "viewer: no application of the desktop opens %s (%s): %s\n", name.c_str(),
                     media_type.c_str(), escaped_for_log(detail).c_str());
        g_clear_error(&error);
        tell_page_not_opened(file, media_type, "no-application", detail);
    }
    g_free(uri);
}

// The viewer stays on its one file: no link, form or script takes it
// elsewhere, and it opens no window. A kind the engine turns out not to show
// goes to the desktop's application instead.
gboolean on_viewer_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    const auto* shown = static_cast<const std::string*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
        webkit_policy_decision_ignore(decision);
        Shell& shell = *the_shell.load();
        if (auto real = viewable_file_of(shell, *shown))
            open_with_desktop(*real, media_type_of(*real));
        else
            tell_page_refused(shell, *shown, real.error());
        gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && *shown == uri) return FALSE;
        std::fprintf(stderr, "viewer: stays on its file; refused %s\n", escaped_for_log(uri ? uri : "").c_str());
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The name the page gave a stored file in its address ("#name=<percent-encoded>"),
// and the address without it. Stores keep files under names of their own;
// the window is titled with the one the user picked.
struct ViewerAddress {
    std::string uri;
    std::string picked_name;  // empty when the page gave none
};

ViewerAddress split_picked_name(const std::string& uri) {
    const std::size_t hash = uri.find('#');
    if (hash == std::string::npos) return {uri, {}};
    ViewerAddress address{uri.substr(0, hash), {}};
    const std::string fragment = uri.substr(hash + 1);
    constexpr std::string_view key = "name=";
    if (fragment.rfind(key, 0) == 0) {
        gchar* name = g_uri_unescape_string(fragment.c_str() + key.size(), nullptr);
        // A name that is not text (or holds a line end) is no title.
        if (name && g_utf8_validate(name, -1, nullptr) && !std::strpbrk(name, "\r\n")) address.picked_name = name;
        g_free(name);
    }
    return address;
}

struct ViewerTitle {
    GtkWidget* window;
    std::string picked_name;
    std::string stored_name;  // the last segment of the address, decoded
};

// The picked name, and what the engine says of the file after it: an
// image's size (its title begins with the stored name), or a page's own title.
std::string viewer_title(const ViewerTitle& names, const std::string& engine_title) {
    if (names.picked_name.empty()) return engine_title;
    if (engine_title.empty() || engine_title == names.stored_name) return names.picked_name;
    if (!names.stored_name.empty() && engine_title.rfind(names.stored_name, 0) == 0)
        return names.picked_name + engine_title.substr(names.stored_name.size());
    return names.picked_name + " - " + engine_title;
}

// A stored file in a window of its own: a view without the command bridge
// (its own content manager, no scripts from markup), on the one file.
void open_viewer_window(Shell& shell, const ViewerAddress& address) {
    const std::string& uri = address.uri;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
    gtk_window_set_title(GTK_WINDOW(window), address.picked_name.empty() ? window_title : address.picked_name.c_str());
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // One still file needs no compositing on the graphics card, and a window
    // of its own then paints on any display.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* shown = new std::string(uri);
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_viewer_decide_policy), shown,
                          +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                          static_cast<GConnectFlags>(0));
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* failing, GError* error, gpointer) {
                         std::fprintf(stderr, "viewer: could not show %s: %s\n", escaped_for_log(failing).c_str(),
                                      escaped_for_log(error ? error->message : "unknown error").c_str());
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                         std::fprintf(stderr, "viewer: its web process ended (reason %d)\n", static_cast<int>(reason));
                     }),
                     nullptr);
    // The window is titled with the picked name and what the engine shows
    // (an image's size, a page's title).
    std::string stored_name;
    if (gchar* path = g_uri_unescape_string(uri.substr(uri.rfind('/') + 1).c_str(), nullptr)) {
        stored_name = path;
        g_free(path);
    }
    g_signal_connect_data(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
                              const auto* names = static_cast<const ViewerTitle*>(data);
                              const gchar* title = webkit_web_view_get_title(v);
                              const std::string shown = viewer_title(*names, title ? title : "");
                              if (!shown.empty()) gtk_window_set_title(GTK_WINDOW(names->window), shown.c_str());
                          }),
                          new ViewerTitle{window, address.picked_name, stored_name},
                          +[](gpointer data, GClosure*) { delete static_cast<ViewerTitle*>(data); },
                          static_cast<GConnectFlags>(0));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_widget_show_all(window);
}

// A stored file the page asks to see: in the viewer when the engine shows its
// kind, else in the desktop's application. Refused outside the scope, and
// the page says why.
void open_stored_file(Shell& shell, const std::string& page_uri) {
    if (page_uri.rfind("blob:", 0) == 0) {
        open_viewer_window(shell, ViewerAddress{page_uri, {}});
        return;
    }
    const ViewerAddress address = split_picked_name(page_uri);
    const std::string& uri = address.uri;
    auto real = viewable_file_of(shell, uri);
    if (!real) {
        tell_page_refused(shell, uri, real.error());
        return;
    }
    const std::string media_type = media_type_of(*real);
    if (shown_in_viewer(media_type)) {
        std::fprintf(stderr, "viewer: shows %s (%s)\n", escaped_for_log(real->filename().string()).c_str(),
                     media_type.c_str());
        open_viewer_window(shell, address);
    } else {
        open_with_desktop(*real, media_type);
    }
}

bool is_stored_file_address(const std::string& uri) { return uri.rfind("asset:", 0) == 0 || uri.rfind("blob:", 0) == 0; }

// window.open from the page: the same road as a link's new window. The page
// gets no window object back.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    Shell& shell = *the_shell.load();
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_stored_file_address(uri)) {
        open_stored_file(shell, uri);
    } else {
        open_externally(uri);
    }
    return nullptr;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    Shell& shell = *the_shell.load();
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (is_stored_file_address(uri)) {
            open_stored_file(shell, uri);
        } else {
            open_externally(uri);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_own_origin(uri.c_str()) || uri == "about:blank" || uri.rfind("blob:", 0) == 0 ||
        uri.rfind("data:", 0) == 0) {
        return FALSE;
    }
    bool user_gesture = webkit_navigation_action_is_user_gesture(action);
    // The driver navigates to test pages of its own; links the user follows
    // keep the rule below.
    if (shell.options.automation && !user_gesture) return FALSE;
    if (user_gesture) open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void apply_navigation_policy(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace halvern::platform
