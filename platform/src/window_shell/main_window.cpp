// The main window: building the shell, the window and its view, the window's
// events, and the automation session WebKitWebDriver drives.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "base/window_thread.hpp"

#include "embedded_assets.hpp"
#include "window_shell.hpp"
#include "window_shell/asset_protocol.hpp"
#include "window_shell/downloads.hpp"
#include "window_shell/navigation.hpp"
#include "window_shell/window_size.hpp"
#include "window_shell/permissions.hpp"
#include "window_shell/page_bridge.hpp"
#include "window_shell/service_windows.hpp"
#include "window_shell/shell_state.hpp"

namespace halvern::platform {

namespace fs = std::filesystem;

namespace {

const char* const automation_browser_name = "halvern";

void deliver_window_event(Shell& shell, const std::string& label, WindowEventKind kind) {
    // The handler may be unset, and calling an empty std::function would throw.
    if (shell.on_window_event) shell.on_window_event(shell.handle, label, WindowEvent{kind});
}

// GTK reports moves and resizes through one signal, so the new geometry is compared with the last
// one kept in the shell. Going from 800 by 600 to 900 by 600 at the same position delivers Resized
// alone; a change of both delivers Resized, then Moved. FALSE lets GTK's own handling continue.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer) {
    Shell& shell = *the_shell.load();
    bool moved = event->x != shell.x || event->y != shell.y;
    bool resized = event->width != shell.width || event->height != shell.height;
    shell.x = event->x;
    shell.y = event->y;
    shell.width = event->width;
    shell.height = event->height;
    if (resized) deliver_window_event(shell, "main", WindowEventKind::Resized);
    if (moved) deliver_window_event(shell, "main", WindowEventKind::Moved);
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    Shell& shell = *the_shell.load();
    deliver_window_event(shell, "main", WindowEventKind::CloseRequested);
    return FALSE;  // the handler did not end the process: let the window close
}

// Hands the automation session the program's existing view instead of making a new one. The view
// has to be built as controlled by automation, which run_shell does under the same option.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
    return the_shell.load()->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, automation_browser_name);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

// The window's icon: the page's logo at 32 by 32 pixels, when the page has one.
void set_window_icon(GtkWindow* window) {
    const EmbeddedFile* logo = find_embedded_file("/k9-logo.png");
    if (!logo) return;
    std::string png = decompress(*logo);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // Has to come before the first write, since the loader settles the size while it decodes.
    gdk_pixbuf_loader_set_size(loader, 32, 32);
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // The loader must be closed even after a failed write, so the close stands first in the
    // condition, where it cannot be skipped.
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    // The pixbuf belongs to the loader; the window takes its own reference, so the icon outlives
    // the unref below.
    if (GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_icon(window, icon);
    g_object_unref(loader);
}

// The primary monitor's work area (the screen less the desktop's panels), or
// the first monitor's; none (0 by 0) when the display reports no monitor.
WindowSize work_area_of_primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some displays, Wayland ones among them, name no primary monitor.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.width, area.height};
}

}  // namespace

void emit_to_main_window(std::string event, json::Value payload) {
    // The task owns the event and its payload, so the caller need not keep them. The shell pointer
    // is read when the task runs, not when it is queued, and an event that finds no shell is
    // dropped.
    run_on_main([event = std::move(event), payload = std::move(payload)] {
        if (Shell* shell = the_shell.load()) emit_now(*shell, event, payload);
    });
}

// Sets up in a fixed order: GTK, the shell's state, the web context, the command bridge, the view,
// then the window around it. Each stage uses what the earlier ones put into the shell, and the
// page is loaded only once all of them are in place.
int run_shell(const ShellOptions& options, CommandEntry commands, WindowEventHandler on_window_event) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the window shell: cannot open the display\n");
        return 101;
    }
    mark_window_thread();
    auto* shell = new Shell();  // lives until the process ends
    shell->options = options;
    shell->commands = std::move(commands);
    shell->on_window_event = std::move(on_window_event);
    shell->nonce = new_bridge_nonce();
    shell->map_services = map_services_from_environment();
    shell->csp = page_content_security_policy(shell->map_services);
    shell->updater = updater_settings_from_environment();
    std::error_code no_executable;
    // With the error code a failed read leaves the path empty instead of throwing.
    shell->executable = fs::read_symlink("/proc/self/exe", no_executable);
    for (const auto& folder : options.viewable_folders) shell->scope.allow_folder(folder);
    shell->handle.emit = [](std::string event, json::Value payload) {
        emit_to_main_window(std::move(event), std::move(payload));
    };
    shell->handle.close_window = [](const std::string& label) { return close_service_window_now(label); };
    shell->main_thread = std::this_thread::get_id();
    // The signal and scheme handlers use this pointer without a null check, so it must be set
    // before any of them is connected.
    the_shell.store(shell);

    shell->context = webkit_web_context_new();
    // Both schemes must be known to the context before the view loads the page, whose own address
    // uses one of them.
    register_page_schemes(shell->context);
    handle_downloads(shell->context);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(shell->context, TRUE);
        g_signal_connect(shell->context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge goes into the content manager before the view is built with it, so it is in place
    // for the first page load.
    if (!install_page_bridge(content, shell->nonce, shell->map_services)) {
        std::fprintf(stderr, "error while running the window shell: cannot register the command bridge\n");
        return 101;
    }

    // These three properties can be set only at construction, so the view is created through
    // g_object_new and not changed afterwards.
    shell->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->context,
                                               "user-content-manager", content, "is-controlled-by-automation",
                                               options.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(shell->view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
    apply_navigation_policy(shell->view);
    answer_permission_requests(shell->view);
    // A page that closes itself goes through gtk_window_close, which raises "delete-event"; the
    // window-event handler thus gets CloseRequested just as when the user closes the window.
    g_signal_connect(shell->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                         gtk_window_close(GTK_WINDOW(the_shell.load()->window));
                     }),
                     nullptr);
    g_signal_connect(shell->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                         std::fprintf(stderr, "The page's web process ended (reason %d)\n", static_cast<int>(reason));
                     }),
                     nullptr);

    shell->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(shell->window), window_title);
    set_window_icon(GTK_WINDOW(shell->window));
    // Without a monitor the work area passed here is 0 by 0. The opening size and the minimum come
    // from the same result, and the minimum is set as a geometry hint, which limits later resizing
    // by the user.
    const FirstWindowSize first = first_window_size(work_area_of_primary_monitor());
    gtk_window_set_default_size(GTK_WINDOW(shell->window), first.size.width, first.size.height);
    GdkGeometry limits{};
    limits.min_width = first.minimum.width;
    limits.min_height = first.minimum.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(shell->window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    shell->overlay = gtk_overlay_new();
    // The view is the overlay's base child; the service windows are installed on the same overlay
    // so that they can lie above the page.
    gtk_container_add(GTK_CONTAINER(shell->overlay), GTK_WIDGET(shell->view));
    install_service_windows(GTK_OVERLAY(shell->overlay));
    gtk_container_add(GTK_CONTAINER(shell->window), shell->overlay);
    g_signal_connect(shell->window, "configure-event", G_CALLBACK(on_configure), nullptr);
    g_signal_connect(shell->window, "delete-event", G_CALLBACK(on_delete), nullptr);
    // Destroying the window ends gtk_main below, and run_shell then returns 0. This is the path
    // taken when the close handler leaves the process running.
    g_signal_connect(shell->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The page itself is served at "/", so that the page's router starts on its root route.
    webkit_web_view_load_uri(shell->view, (std::string(app_origin) + "/").c_str());
    gtk_widget_show_all(shell->window);
    // Where the window stands now, so only later changes count as moves.
    gtk_window_get_position(GTK_WINDOW(shell->window), &shell->x, &shell->y);
    gtk_window_get_size(GTK_WINDOW(shell->window), &shell->width, &shell->height);
    gtk_main();
    return 0;
}

}  // namespace halvern::platform
