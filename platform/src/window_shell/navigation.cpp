#include "window_shell/navigation.hpp"

#include <cstdio>
#include <string>

#include "base/log.hpp"
#include "link_rule.hpp"

namespace halvern::platform {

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

// A local file shown in a window of its own (the page's file viewer).
void open_viewer_window(Shell& shell, const std::string& uri) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
    gtk_window_set_title(GTK_WINDOW(window), window_title);
    GtkWidget* view = webkit_web_view_new_with_context(shell.context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(window);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    Shell& shell = *the_shell.load();
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (uri.rfind("asset:", 0) == 0 || uri.rfind("blob:", 0) == 0) {
            open_viewer_window(shell, uri);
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
}

}  // namespace halvern::platform
