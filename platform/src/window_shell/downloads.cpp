/*
 * Ties WebKit's download signals to the save dialog. For every download a context starts, one
 * handler picks the destination and another logs failures. The destination handler cancels when
 * the address is neither blob: nor data:, or when choose_paths returns nothing; otherwise the
 * first chosen path becomes the file URI WebKit writes to.
 */
#include "window_shell/downloads.hpp"

#include <cstdio>

#include "base/log.hpp"
#include "window_shell/file_dialogs.hpp"

namespace halvern::platform {

namespace {

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested_filename, gpointer) {
    Shell& shell = *the_shell.load();
    std::string uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    if (uri.rfind("blob:", 0) != 0 && uri.rfind("data:", 0) != 0) {
        std::fprintf(stderr, "Refused a download of %s\n", escaped_for_log(uri).c_str());
        webkit_download_cancel(download);
        // TRUE tells WebKit the signal is handled, here and on every other way out, so its own
        // choice of destination does not run.
        return TRUE;
    }
    DialogRequest request;
    request.save = true;
    request.default_path = suggested_filename ? suggested_filename : "download";
    auto paths = choose_paths(shell, request);
    if (paths.empty()) {
        webkit_download_cancel(download);
        return TRUE;
    }
    gchar* destination = g_filename_to_uri(resolved_path(paths.front()).c_str(), nullptr, nullptr);
    // The file chooser already asks before replacing a file; without this WebKit would fail the
    // download when the destination exists.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination);
    g_free(destination);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
                         // Cancelling a download raises "failed" too, so a refusal or a dismissed
                         // dialog is not logged as an error.
                         if (error && !g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                             std::fprintf(stderr, "Download failed: %s\n", escaped_for_log(error->message).c_str());
                         }
                     }),
                     nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace halvern::platform
