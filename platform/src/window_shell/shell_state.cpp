/*
 * Carries work from other threads onto the main loop and tells the program's own addresses from
 * foreign ones.
 */
#include "window_shell/shell_state.hpp"

#include <string_view>

namespace halvern::platform {

void run_on_main(std::function<void()> task) {
    // The task outlives this call, so it lives on the heap until GLib's destroy callback deletes
    // it.
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removes the source after one run.
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool is_own_origin(const char* uri) {
    if (!uri) return false;
    std::string_view text(uri);
    std::string prefix = std::string(app_origin) + "/";
    return text == app_origin || text.substr(0, prefix.size()) == prefix;
}

}  // namespace halvern::platform
