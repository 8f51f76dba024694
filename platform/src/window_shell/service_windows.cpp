/*
 * Shows service pages as web views laid over the main window's overlay, so a "window" here is a
 * child widget with a label. GtkServiceWindows moves each operation to the main loop, where it
 * looks up the label in service_views and changes the widget or its stored box. After a box
 * changes, relayout makes GTK allocate the overlay again, and on_child_position hands it the new
 * box. That works only once install_service_windows has connected the overlay. Callers speak in
 * physical screen pixels, while boxes are kept in logical pixels relative to the overlay.
 */
#include "window_shell/service_windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <string_view>
#include <thread>

namespace halvern::platform {

namespace {

// The view is a borrowed pointer: the overlay holds the widget, so an entry has to leave the map
// before its widget is destroyed. A new entry has an empty box until set_position and set_size
// fill it.
struct ServiceView {
    WebKitWebView* view = nullptr;
    GdkRectangle box{0, 0, 0, 0};  // logical pixels within the overlay
};

// Main loop only.
std::map<std::string, ServiceView>& service_views() {
    static std::map<std::string, ServiceView> views;
    return views;
}

const char* const shell_not_running = "the window shell is not running";

// Runs `step` on the main loop and answers its outcome; on the main loop
// itself (the synchronous commands run there) it runs at once.
template <class Step>
auto on_main_loop(Step step) -> decltype(step(std::declval<Shell&>())) {
    using Outcome = decltype(step(std::declval<Shell&>()));
    // The step's result type must be buildable from fail(...), because a missing shell is reported
    // through it.
    Shell* shell = the_shell.load();
    if (!shell) return Outcome(fail(shell_not_running));
    // Queueing from the main thread and then waiting would block the very loop that has to run the
    // step.
    if (std::this_thread::get_id() == shell->main_thread) return step(*shell);
    std::promise<Outcome> done;
    auto answer = done.get_future();
    // Capturing locals by reference works because the caller stays blocked in answer.get() until
    // the step has set its outcome. The shell is loaded again inside, since it may have gone while
    // the step was queued.
    run_on_main([&done, &step] {
        Shell* current = the_shell.load();
        done.set_value(current ? step(*current) : Outcome(fail(shell_not_running)));
    });
    return answer.get();
}

// The pointer stays good while other labels are added or removed, as std::map does not move its
// entries. It dangles once this label is erased.
ServiceView* find_view(const std::string& label) {
    auto& views = service_views();
    auto it = views.find(label);
    return it == views.end() ? nullptr : &it->second;
}

Result<ServiceView*> existing_view(const std::string& label) {
    ServiceView* view = find_view(label);
    if (!view) return fail("no window " + label);
    return view;
}

// The overlay's top-left corner on the screen and the scale, in physical pixels.
std::optional<MainWindowGeometry> geometry(Shell& shell) {
    // Before the overlay is realized there is no position on screen to report, so callers get
    // nothing and turn that into an error of their own.
    if (!shell.overlay || !gtk_widget_get_realized(shell.overlay)) return std::nullopt;
    GdkWindow* window = gtk_widget_get_window(shell.window);
    if (!window) return std::nullopt;
    int origin_x = 0, origin_y = 0, offset_x = 0, offset_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    gtk_widget_translate_coordinates(shell.overlay, shell.window, 0, 0, &offset_x, &offset_y);
    int scale = gtk_widget_get_scale_factor(shell.window);
    GtkAllocation allocation;
    gtk_widget_get_allocation(shell.overlay, &allocation);
    MainWindowGeometry g;
    // GTK reports logical pixels, so the sum is scaled: a window origin of 100 with an overlay
    // offset of 30 at scale 2 gives 260.
    g.inner_position = {(origin_x + offset_x) * scale, (origin_y + offset_y) * scale};
    // The floor of 0 keeps a negative number from wrapping to a huge unsigned size.
    g.inner_size = {static_cast<std::uint32_t>(std::max(0, allocation.width * scale)),
                    static_cast<std::uint32_t>(std::max(0, allocation.height * scale))};
    g.scale_factor = scale;
    return g;
}

// Rounds to the nearest logical pixel, halves away from zero: 301 at scale 2 becomes 151, and -3
// becomes -2. A scale of 0 or less counts as 1. The clamp comes before the cast because converting
// a double outside the range of int is undefined.
int to_logical(std::int64_t physical, int scale) {
    double value = static_cast<double>(physical) / (scale > 0 ? scale : 1);
    return static_cast<int>(std::clamp(std::round(value), -1e9, 1e9));
}

void relayout(Shell& shell) {
    if (shell.overlay) gtk_widget_queue_resize(shell.overlay);
}

// GTK asks this while it allocates the overlay's children. TRUE means the box was filled in; FALSE
// leaves a widget that is no service view to the overlay's default placement.
gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
    for (auto& [label, view] : service_views()) {
        if (GTK_WIDGET(view.view) == widget) {
            *allocation = view.box;
            return TRUE;
        }
    }
    return FALSE;
}

// Compares the start of the address with lowercase schemes. build applies it to the first address
// and on_service_policy to later navigations, so a scheme added here is admitted in both.
bool is_outside_address(std::string_view uri) {
    return uri.rfind("https:", 0) == 0 || uri.rfind("http:", 0) == 0 || uri.rfind("about:", 0) == 0 ||
           uri.rfind("data:", 0) == 0 || uri.rfind("blob:", 0) == 0;
}

// A service page stays among outside addresses: never the program's own
// pages or files, nor local files; it opens no windows of its own.
gboolean on_service_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // A response decision is another type and carries no navigation action, so it must leave
    // before the cast below. FALSE hands it to the engine's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !is_outside_address(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Searches by pointer because the "close" signal brings the view and not its label. Erasing
// invalidates the iterator, hence the immediate return.
void forget_view(WebKitWebView* view) {
    auto& views = service_views();
    for (auto it = views.begin(); it != views.end(); ++it) {
        if (it->second.view == view) {
            views.erase(it);
            return;
        }
    }
}

class GtkServiceWindows : public ServiceWindows {
public:
    std::optional<MainWindowGeometry> main_window() override {
        // The outcome has two layers, a shell that is not running and a geometry that cannot be
        // read. Both reach the caller as an empty optional.
        auto main = on_main_loop([](Shell& shell) -> Result<std::optional<MainWindowGeometry>> { return geometry(shell); });
        return main ? *main : std::nullopt;
    }

    bool exists(const std::string& label) override {
        auto found = on_main_loop([&](Shell&) -> Result<bool> { return find_view(label) != nullptr; });
        return found && *found;
    }

    // The refusals come before anything is created, so a failed build leaves no view or map entry
    // behind. The new view is not shown here; it appears after show().
    Result<void> build(const ServiceWindowSpec& spec) override {
        return on_main_loop([&](Shell& shell) -> Result<void> {
            if (!shell.overlay) return fail("the main window has no room for service windows");
            if (find_view(spec.label)) return fail("a window " + spec.label + " exists already");
            if (!is_outside_address(spec.url)) return fail("not an outside address: " + spec.url);
            // Ephemeral: cookies and storage of one service stay in its own view, and end with it.
            WebKitWebContext* context = webkit_web_context_new_ephemeral();
            WebKitUserContentManager* content = webkit_user_content_manager_new();
            if (spec.script) {
                // These pointers borrow the strings of `spec`, which stay alive because the caller
                // waits for this step. The list ends with a null entry.
                std::vector<const gchar*> allowed;
                for (const auto& page : spec.script->allowed_pages) allowed.push_back(page.c_str());
                allowed.push_back(nullptr);
                // In a script world of its own the login script works on the same document as the
                // page but does not share JavaScript variables with it.
                WebKitUserScript* script = webkit_user_script_new_for_world(
                    spec.script->source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "halvern-service-login", allowed.data(), nullptr);
                webkit_user_content_manager_add_script(content, script);
                webkit_user_script_unref(script);
            }
            auto* view = WEBKIT_WEB_VIEW(
                g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
            // The view keeps its own references to both objects; these calls release the ones from
            // creation.
            g_object_unref(content);
            g_object_unref(context);
            WebKitSettings* settings = webkit_web_view_get_settings(view);
            webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
            webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
            g_signal_connect(view, "decide-policy", G_CALLBACK(on_service_policy), nullptr);
            g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                                 // Forgotten first, then destroyed, so the map does not hold a
                                 // pointer to a dead widget.
                                 forget_view(v);
                                 gtk_widget_destroy(GTK_WIDGET(v));
                             }),
                             nullptr);
            // The entry exists before the overlay receives the widget, so on_child_position can
            // recognise it at the first allocation. Loading comes last, when the policy handler is
            // already connected and sees the first navigation too.
            service_views()[spec.label] = ServiceView{view, {0, 0, 0, 0}};
            gtk_overlay_add_overlay(GTK_OVERLAY(shell.overlay), GTK_WIDGET(view));
            webkit_web_view_load_uri(view, spec.url.c_str());
            return {};
        });
    }

    Result<void> set_position(const std::string& label, WindowPosition position) override {
        return on_main_loop([&](Shell& shell) -> Result<void> {
            auto view = existing_view(label);
            if (!view) return view.failure();
            auto main = geometry(shell);
            if (!main) return fail("the main window's position cannot be read");
            // With the overlay at 260 and scale 2, a requested x of 500 is stored as (500 - 260) /
            // 2 = 120. The subtraction is done in 64 bits so that distant coordinates cannot
            // overflow. As the box is relative, the view moves along with the main window.
            int scale = static_cast<int>(main->scale_factor);
            (*view)->box.x = to_logical(std::int64_t{position.x} - main->inner_position.x, scale);
            (*view)->box.y = to_logical(std::int64_t{position.y} - main->inner_position.y, scale);
            relayout(shell);
            return {};
        });
    }

    Result<void> set_size(const std::string& label, WindowSize size) override {
        return on_main_loop([&](Shell& shell) -> Result<void> {
            auto view = existing_view(label);
            if (!view) return view.failure();
            // A size needs only the scale, not the overlay's place on screen, so this works before
            // the overlay is realized. A width of 801 at scale 2 is stored as 401.
            int scale = std::max(1, gtk_widget_get_scale_factor(shell.window));
            (*view)->box.width = to_logical(size.width, scale);
            (*view)->box.height = to_logical(size.height, scale);
            relayout(shell);
            return {};
        });
    }

    Result<void> show(const std::string& label) override {
        return with_view(label, [](ServiceView& view) { gtk_widget_show(GTK_WIDGET(view.view)); });
    }

    Result<void> hide(const std::string& label) override {
        return with_view(label, [](ServiceView& view) { gtk_widget_hide(GTK_WIDGET(view.view)); });
    }

    Result<void> focus(const std::string& label) override {
        return with_view(label, [](ServiceView& view) { gtk_widget_grab_focus(GTK_WIDGET(view.view)); });
    }

    Result<void> close(const std::string& label) override {
        return on_main_loop([&](Shell&) -> Result<void> {
            if (!close_service_window_now(label)) return fail("no window " + label);
            return {};
        });
    }

    // Reverses set_position using the main window's present place. Rounding shows: with the
    // overlay at 260 and scale 2, a position set to 501 is stored as 121 and read back as 502.
    Result<WindowPosition> outer_position(const std::string& label) override {
        return on_main_loop([&](Shell& shell) -> Result<WindowPosition> {
            auto view = existing_view(label);
            if (!view) return view.failure();
            auto main = geometry(shell);
            if (!main) return fail("the main window's position cannot be read");
            int scale = static_cast<int>(main->scale_factor);
            return WindowPosition{main->inner_position.x + (*view)->box.x * scale,
                                  main->inner_position.y + (*view)->box.y * scale};
        });
    }

private:
    template <class Change>
    Result<void> with_view(const std::string& label, Change change) {
        // The change runs inside the main-loop step, right after the lookup, so the view cannot be
        // closed between the two.
        return on_main_loop([&](Shell&) -> Result<void> {
            auto view = existing_view(label);
            if (!view) return view.failure();
            change(**view);
            return {};
        });
    }
};

}  // namespace

void install_service_windows(GtkOverlay* overlay) {
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), nullptr);
}

// Belongs on the main loop, as it uses the map and GTK directly; close() reaches it through
// on_main_loop.
bool close_service_window_now(const std::string& label) {
    ServiceView* view = find_view(label);
    if (!view) return false;
    // The widget is copied out first because erasing the entry leaves `view` dangling.
    GtkWidget* widget = GTK_WIDGET(view->view);
    service_views().erase(label);
    gtk_widget_destroy(widget);
    return true;
}

// One instance serves all callers and is built on first use. It has no fields; the state is in
// service_views and the overlay.
ServiceWindows& service_windows() {
    static GtkServiceWindows windows;
    return windows;
}

}  // namespace halvern::platform
