/*
 * Runs the program's GTK window around a WebKit view and connects the page in it to native code.
 * run_shell builds one Shell and publishes it in the_shell, where the GTK and WebKit callbacks
 * find it. The page's files and local media are served through two URI schemes. Calls from the
 * page arrive as JSON messages, are checked for origin and nonce, and go either to the program's
 * commands or to the shell's own operations. Answers and events return as small scripts, evaluated
 * on the main loop's thread, so other threads may produce them.
 */
#include "window_shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "asset_scope.hpp"
#include "embedded_assets.hpp"
#include "link_rule.hpp"
#include "text_files.hpp"
#include "updater.hpp"

namespace halvern::platform {

namespace fs = std::filesystem;

namespace {

const char* const app_scheme = "halvern";
// Begins with app_scheme and must stay in step with it. The origin checks, the script allow-list
// and the header that opens assets to the page all build on this text.
const char* const app_origin = "halvern://localhost";
const char* const asset_scheme = "asset";
const char* const window_title = "Halvern Zeruzud";
const char* const automation_browser_name = "halvern";
// The same name is written out in bridge_script's messageHandlers lookup and in the signal name in
// run_shell. If the three differ, calls from the page do not arrive.
const char* const message_handler_name = "halvern";

// The page's side of the bridge, injected into every page of the program's
// own origin (top frame only). The nonce keeps pages of other origins, which
// never receive this script, from posting calls that the shell would accept.
const char* const bridge_script = R"JS((() => {
  if (window.__HALVERN__) return;
  const channel = window.webkit.messageHandlers.halvern;
  const nonce = "@NONCE@";
  const page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  function call(kind, name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(JSON.stringify({ nonce, page, id, kind, name, args: args ?? {} }));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }
  const ipc = Object.freeze({
    settle(pageId, id, ok, value) {
      if (pageId !== page) return;
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      ok ? p.resolve(value) : p.reject(value);
    },
    event(name, payload) {
      const set = listeners.get(name);
      if (!set) return;
      for (const [id, handler] of [...set]) {
        try { handler({ event: name, id, payload }); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, "__HALVERN_IPC__", { value: ipc });
  let nextListener = 1;
  const shell = (name, args) => call("shell", name, args);
  const api = {
    invoke: (cmd, args) => call("invoke", cmd, args),
    convertFileSrc: (path, protocol = "asset") =>
      protocol + "://localhost/" + encodeURIComponent(path),
    event: Object.freeze({
      listen(name, handler) {
        const id = nextListener++;
        if (!listeners.has(name)) listeners.set(name, new Map());
        listeners.get(name).set(id, handler);
        return Promise.resolve(() => { listeners.get(name)?.delete(id); });
      },
    }),
    dialog: Object.freeze({
      open: (options) => shell("dialog.open", options),
      save: (options) => shell("dialog.save", options),
    }),
    fs: Object.freeze({
      readTextFile: (path) => shell("fs.readTextFile", { path }),
      writeTextFile: (path, contents) => shell("fs.writeTextFile", { path, contents }),
    }),
    updater: Object.freeze({
      check: () => shell("updater.check"),
      install: () => shell("updater.install"),
    }),
    process: Object.freeze({ relaunch: () => shell("process.relaunch") }),
    app: Object.freeze({ getVersion: () => shell("app.getVersion") }),
  };
  // The same operations under flat names.
  Object.assign(api, {
    // The flat form hands the handler the payload alone.
    listen: (name, handler) => api.event.listen(name, (e) => handler(e.payload)),
    openDialog: api.dialog.open,
    saveDialog: api.dialog.save,
    readTextFile: api.fs.readTextFile,
    writeTextFile: api.fs.writeTextFile,
    checkUpdate: api.updater.check,
    installUpdate: api.updater.install,
    relaunch: api.process.relaunch,
    getVersion: api.app.getVersion,
  });
  Object.defineProperty(window, "__HALVERN__", { value: Object.freeze(api), enumerable: true });
})();)JS";

// The state shared by the callbacks. run_shell allocates it once and does not free it, so detached
// threads can hold a reference. The updater threads read `updater` and `executable`, which are set
// before the shell is published and not changed afterwards; `release` is the member they write,
// under its mutex.
struct Shell {
    ShellOptions options;
    CommandEntry commands;
    WindowEventHandler on_window_event;
    WindowEventContext handle;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    // Written into the injected script and expected back in each message.
    std::string nonce;
    // Sent as a header with the HTML pages of the program's own scheme.
    std::string csp;
    AssetScope scope;
    UpdaterSettings updater;
    std::mutex release_mutex;
    std::optional<Release> release;  // the last check's answer, for install
    // The program file, named at start: once an update has replaced it,
    // /proc/self/exe names the old, deleted file.
    fs::path executable;
    // The last geometry seen, which on_configure compares with the new one to tell a move from a
    // resize.
    int x = -1, y = -1, width = -1, height = -1;
};

// Null until run_shell stores the shell. Queued tasks test for null, because an event may be
// emitted earlier; the callbacks do not, because they are connected after the store.
std::atomic<Shell*> the_shell{nullptr};

// Queues a task for the main loop and may be called from any thread. GLib passes a single pointer,
// so the function is boxed on the heap and deleted by the destroy notifier. Default priority
// replaces the lower one idle sources normally get, so answers do not wait behind redrawing.
void run_on_main(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Makes the source run once; its removal then triggers the notifier that deletes the
            // box.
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

// Gives two digits for each byte: 0xa7 becomes "a7", and the 16 bytes asked for by run_shell
// become 32 characters.
std::string random_hex(std::size_t bytes) {
    std::random_device device;
    std::string out;
    const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned value = device() & 0xff;
        out += digits[value >> 4];
        out += digits[value & 15];
    }
    return out;
}

// Must run on the main loop's thread, as it touches the view. Its callers get there through
// run_on_main.
void evaluate_in_page(Shell& shell, const std::string& script) {
    // Answers and events go only to the program's own page, never to a page
    // of another origin that the view may show by then.
    if (!is_own_origin(webkit_web_view_get_uri(shell.view))) return;
    webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// A JSON string literal is also a JavaScript one, so quotes and backslashes in the text cannot end
// the literal inside a generated script.
std::string js_string(std::string_view text) {
    std::string out;
    json::write_json_string(out, text);
    return out;
}

// Builds the two callbacks that settle one call of the page. They may run on any thread: the
// script text is made there, and the shell is touched in the queued task. `page` is the random id
// the bridge makes on each load. Since call numbers restart at 1 after a reload, it keeps a late
// answer for the old page's call 3 from settling the new page's call 3.
CommandReply reply_to_page(const std::string& page, std::uint64_t id) {
    auto settle = [page, id](bool ok, json::Value value) {
        // The leading test makes the script do nothing in a document where the bridge is not
        // installed.
        std::string script = "window.__HALVERN_IPC__&&window.__HALVERN_IPC__.settle(" + js_string(page) + "," +
                             std::to_string(id) + "," + (ok ? "true," : "false,") + json::to_compact(value) + ")";
        run_on_main([script = std::move(script)] {
            if (Shell* shell = the_shell.load()) evaluate_in_page(*shell, script);
        });
    };
    return CommandReply{
        [settle](json::Value result) { settle(true, std::move(result)); },
        [settle](std::string error) { settle(false, json::Value(std::move(error))); },
    };
}

// Reaches the listeners the page has registered under this name; with none registered the event is
// dropped. Belongs on the main thread, like evaluate_in_page.
void emit_now(Shell& shell, const std::string& event, const json::Value& payload) {
    evaluate_in_page(shell, "window.__HALVERN_IPC__&&window.__HALVERN_IPC__.event(" + js_string(event) + "," +
                                json::to_compact(payload) + ")");
}

// ---- Links ----

void open_externally(const std::string& uri) {
    // The address comes from page content, so the link rule is asked before the desktop is told to
    // start a handler for it.
    if (!may_open_externally(uri)) {
        std::fprintf(stderr, "Refused to open %s outside the program\n", uri.c_str());
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::fprintf(stderr, "Could not open %s: %s\n", uri.c_str(), error ? error->message : "unknown error");
        g_clear_error(&error);
    }
}

// A local file shown in a window of its own (the page's file viewer).
void open_viewer_window(Shell& shell, const std::string& uri) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
    gtk_window_set_title(GTK_WINDOW(window), window_title);
    // Sharing the context makes the asset scheme work in this window too. The view gets a content
    // manager of its own, without the bridge script or its message handler, so a viewed file
    // cannot call commands.
    GtkWidget* view = webkit_web_view_new_with_context(shell.context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(window);
}

// FALSE leaves the decision to WebKit's default; TRUE after an ignore stops the navigation. The
// program's own pages, about:blank, blob and data addresses load in the view. A link elsewhere
// that the user clicks opens outside the program, and the view stays on its page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    Shell& shell = *the_shell.load();
    // Response decisions are a different class, so this return must come before the cast to a
    // navigation decision.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (uri.rfind("asset:", 0) == 0 || uri.rfind("blob:", 0) == 0) {
            open_viewer_window(shell, uri);
        } else {
            open_externally(uri);
        }
        // The request is ignored whichever branch ran, since WebKit itself is not to create a
        // window.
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
    // Without a user gesture, as when a script sets the location, nothing is opened and the
    // navigation is just dropped.
    if (user_gesture) open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// ---- Schemes ----

void finish_with_bytes(WebKitURISchemeRequest* request, int status, std::string bytes, const std::string& mime,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
    gsize size = bytes.size();
    // WebKit reads the stream after this function has returned and `bytes` is gone, so the data is
    // copied. The GBytes object owns the copy and frees it.
    GBytes* data = g_bytes_new_take(g_memdup2(bytes.data(), size), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    // The stream holds its own reference to the data.
    g_bytes_unref(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, which is why they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Serves the program's own pages. serve_page_path marks a path it has no file for with an empty
// key, which becomes a 404.
void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    Shell& shell = *the_shell.load();
    const char* path = webkit_uri_scheme_request_get_path(request);
    PageFile file = serve_page_path(path ? path : "/");
    if (file.key.empty()) {
        finish_with_bytes(request, 404, "not found", "text/plain", {});
        return;
    }
    // With no-cache, a stored copy has to be revalidated before it is used again.
    std::vector<std::pair<std::string, std::string>> headers = {{"Cache-Control", "no-cache"}};
    // The policy governs a document, so scripts, images and styles go without it.
    if (file.mime_type == "text/html") headers.emplace_back("Content-Security-Policy", shell.csp);
    finish_with_bytes(request, 200, std::move(file.bytes), file.mime_type, headers);
}

// Guesses from the file name alone, since no content is passed. Both GLib strings belong to the
// caller and are freed after the copy; g_free accepts null.
std::string media_type_of(const fs::path& path) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string result = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    return result;
}

// Serves local files to the page. The address is reduced to a path, the asset scope decides
// whether that path may be viewed, and the file goes out in one of three ways: whole, as a short
// range read into memory, or as a stream from an offset to the end.
void on_asset_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    Shell& shell = *the_shell.load();
    // The page's origin differs from the asset origin, so scripts need this header to read the
    // answers. It goes on the refusals as well.
    std::vector<std::pair<std::string, std::string>> headers = {{"Access-Control-Allow-Origin", app_origin}};
    // The path as written in the address, still percent-encoded.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view rest(uri ? uri : "");
    // Cutting before the path is decoded keeps a "?" or "#" that belongs to a file name, which is
    // written as %3F or %23 here. Without either character the whole text stays.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string_view prefix = "asset://localhost";
    auto path = rest.substr(0, prefix.size()) == prefix ? asset_path_from_url_path(rest.substr(prefix.size()))
                                                          : Result<fs::path>(fail("asset address names no local path"));
    // A failure from the step above is passed along, so the single test below handles a bad
    // address and a refused path alike.
    auto real = path ? shell.scope.resolve_for_viewing(*path) : Result<fs::path>(path.failure());
    if (!real) {
        std::fprintf(stderr, "asset: refused %s (%s)\n", uri ? uri : "", real.error().c_str());
        // The status hangs on the exact text "not found"; any other reason from the scope or the
        // address parser gives 403.
        finish_with_bytes(request, real.error() == "not found" ? 404 : 403, real.error(), "text/plain", headers);
        return;
    }
    std::error_code ec;
    auto size = static_cast<goffset>(fs::file_size(*real, ec));
    if (ec) {
        finish_with_bytes(request, 404, "not found", "text/plain", headers);
        return;
    }
    headers.emplace_back("Accept-Ranges", "bytes");
    // Scripts of another origin can read these two headers only when they are listed here.
    headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
    const std::string mime = media_type_of(*real);

    // One byte range (media elements seek with them): a short one is read
    // here, an open-ended or long one streams from its start to the end.
    goffset start = 0;
    // Ends are inclusive, as in HTTP: a file of 1000 bytes ends at 999.
    goffset end = size - 1;
    bool partial = false;
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    SoupRange* ranges = nullptr;
    int range_count = 0;
    // libsoup resolves the range against the size: for 1000 bytes, "bytes=-100" becomes 900 to
    // 999. Empty files skip this, as they have no byte to select.
    if (request_headers && size > 0 && soup_message_headers_get_ranges(request_headers, size, &ranges, &range_count)) {
        // A request for several ranges leaves `partial` false and gets the whole file.
        if (range_count == 1) {
            partial = true;
            start = ranges[0].start;
            end = ranges[0].end;
        }
        soup_message_headers_free_ranges(request_headers, ranges);
    }
    constexpr goffset largest_read_range = 4 * 1024 * 1024;
    // A request for bytes 0 to 1023 of a 10000-byte file is read here, 1024 bytes. One that
    // reaches the last byte or exceeds 4 MiB is streamed instead and does not fill memory.
    if (partial && end < size - 1 && end - start + 1 <= largest_read_range) {
        std::ifstream in(*real, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(end - start + 1), '\0');
        in.seekg(start);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The file may have shrunk since its size was taken. The body is cut to what was read and
        // `end` recomputed, so Content-Range matches the bytes sent.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        end = start + static_cast<goffset>(bytes.size()) - 1;
        headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                                  std::to_string(size));
        finish_with_bytes(request, 206, std::move(bytes), mime, headers);
        return;
    }
    // The stream runs to the end of the file even if the range asked for less, so `end` is moved
    // there for the Content-Range header to state what is really sent.
    end = size - 1;

    GFile* file = g_file_new_for_path(real->c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    // A failed seek is handled like a failed open: clearing the stream sets it to null for the
    // test below, and `error` holds the reason.
    if (stream && start > 0 && !g_seekable_seek(G_SEEKABLE(stream), start, G_SEEK_SET, nullptr, &error)) {
        g_clear_object(&stream);
    }
    if (!stream) {
        finish_with_bytes(request, 404, error ? error->message : "not found", "text/plain", headers);
        g_clear_error(&error);
        return;
    }
    // What remains after the seek: starting at 400 in a file of 1000 bytes leaves 600.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), size - start);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    if (partial) {
        webkit_uri_scheme_response_set_status(response, 206, nullptr);
        headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                                  std::to_string(size));
    }
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// ---- Dialogs ----

struct DialogRequest {
    // Selects a save dialog; read_dialog_request then leaves the next two flags false.
    bool save = false;
    bool multiple = false;
    bool directory = false;
    std::string title;
    std::string default_path;
    // Each entry pairs a label with extensions written without the dot.
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

// Reads the page's options leniently: a missing member or one of the wrong type counts as empty or
// false, so a call without options still opens a plain dialog.
DialogRequest read_dialog_request(const json::Value& args, bool save) {
    DialogRequest request;
    request.save = save;
    auto text = [&](const char* key) {
        const json::Value* v = args.find(key);
        return v && v->is_string() ? v->as_string() : std::string();
    };
    auto flag = [&](const char* key) {
        const json::Value* v = args.find(key);
        return v && v->is_bool() && v->as_bool();
    };
    request.title = text("title");
    request.default_path = text("defaultPath");
    // A save dialog yields one file, so these flags are honoured for opening only.
    request.multiple = !save && flag("multiple");
    request.directory = !save && flag("directory");
    if (const json::Value* filters = args.find("filters"); filters && filters->is_array()) {
        for (const auto& filter : filters->as_array()) {
            std::pair<std::string, std::vector<std::string>> entry;
            if (const json::Value* name = filter.find("name"); name && name->is_string()) entry.first = name->as_string();
            if (const json::Value* exts = filter.find("extensions"); exts && exts->is_array()) {
                for (const auto& ext : exts->as_array()) {
                    if (ext.is_string()) entry.second.push_back(ext.as_string());
                }
            }
            request.filters.push_back(std::move(entry));
        }
    }
    return request;
}

// Under automation the answer is the first line of the answers file (a JSON
// null, path or list of paths), which is then removed from the file.
json::Value next_automation_answer() {
    const char* file = std::getenv("HALVERN_DIALOG_ANSWERS");
    if (!file || !*file) return nullptr;
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Blank lines are skipped, and disappear when the file is rewritten below.
        if (!line.empty()) lines.push_back(line);
    }
    in.close();
    if (lines.empty()) return nullptr;
    auto answer = json::parse_text(lines.front());
    // Rewriting without the first line lets the next dialog take the next answer. The line is used
    // up even if it does not parse, in which case the dialog counts as cancelled.
    std::ofstream out(file, std::ios::trunc);
    for (std::size_t i = 1; i < lines.size(); ++i) out << lines[i] << "\n";
    return answer ? *answer : json::Value(nullptr);
}

// gtk_dialog_run spins a nested main loop, so queued tasks and other callbacks can run before this
// function returns. It belongs on the main thread. A cancelled dialog gives an empty list.
std::vector<std::string> run_file_chooser(Shell& shell, const DialogRequest& request) {
    GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = !request.title.empty() ? request.title.c_str() : request.save ? "Save File" : "Open File";
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title, GTK_WINDOW(shell.window), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                    request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.default_path.empty()) {
        fs::path def(request.default_path);
        // A default of "/data/notes.txt" opens the folder "/data" with "notes.txt" filled in,
        // while a bare "notes.txt" sets the name and leaves the folder to GTK. The file itself
        // need not exist yet.
        if (request.save) {
            if (def.has_parent_path() && fs::is_directory(def.parent_path())) {
                gtk_file_chooser_set_current_folder(chooser, def.parent_path().c_str());
            }
            gtk_file_chooser_set_current_name(chooser, def.filename().c_str());
        } else if (fs::is_directory(def)) {
            gtk_file_chooser_set_current_folder(chooser, def.c_str());
        }
    }
    for (const auto& [name, extensions] : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name.c_str());
        // The extension "pdf" becomes the pattern "*.pdf".
        for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    std::vector<std::string> paths;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The list and its strings belong to the caller: each string is copied and freed, then the
        // list.
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* item = files; item; item = item->next) {
            paths.emplace_back(static_cast<char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(files);
    }
    // Destroys the chooser too, so the paths have to be read before this.
    gtk_widget_destroy(dialog);
    return paths;
}

// The chosen paths (none when cancelled); each is granted to the page.
std::vector<std::string> choose_paths(Shell& shell, const DialogRequest& request) {
    std::vector<std::string> paths;
    if (shell.options.automation) {
        // An answer of another type, such as null, leaves the list empty like a cancelled dialog.
        json::Value answer = next_automation_answer();
        if (answer.is_string()) paths.push_back(answer.as_string());
        if (answer.is_array()) {
            for (const auto& item : answer.as_array()) {
                if (item.is_string()) paths.push_back(item.as_string());
            }
        }
    } else {
        paths = run_file_chooser(shell, request);
    }
    // Granted before the paths are handed back, so the grant exists by the time a file call from
    // the page names one. Answers from the automation file get the same grants.
    for (const auto& path : paths) shell.scope.grant_picked(path, request.save);
    return paths;
}

// The shape follows the request and not the number chosen: with `multiple`, a single file still
// comes back as a list of one. Cancelling gives null in both cases.
json::Value dialog_answer(const DialogRequest& request, const std::vector<std::string>& paths) {
    if (paths.empty()) return nullptr;
    if (request.multiple) {
        json::Array list;
        for (const auto& p : paths) list.emplace_back(p);
        return list;
    }
    return paths.front();
}

// Blob and data downloads (files the page builds itself) go where the user
// says in a save dialog; nothing else is downloaded.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested_filename, gpointer) {
    Shell& shell = *the_shell.load();
    std::string uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    if (uri.rfind("blob:", 0) != 0 && uri.rfind("data:", 0) != 0) {
        std::fprintf(stderr, "Refused a download of %s\n", uri.c_str());
        webkit_download_cancel(download);
        // TRUE tells WebKit the signal was handled, so it does not choose a destination itself;
        // the cancelled branches need it as much as the last one.
        return TRUE;
    }
    DialogRequest request;
    request.save = true;
    // WebKit suggests a file name, which the save dialog shows as the name to edit.
    request.default_path = suggested_filename ? suggested_filename : "download";
    auto paths = choose_paths(shell, request);
    if (paths.empty()) {
        webkit_download_cancel(download);
        return TRUE;
    }
    gchar* destination = g_filename_to_uri(resolved_path(paths.front()).c_str(), nullptr, nullptr);
    // The save dialog asks before an existing file is replaced; without this setting the download
    // would then fail on that file.
    webkit_download_set_allow_overwrite(download, TRUE);
    // This call expects a file URI and not a plain path, hence the conversion above.
    webkit_download_set_destination(download, destination);
    g_free(destination);
    return TRUE;
}

// The destination is decided on the download object, so the handlers are attached to each download
// as it starts.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
                         // Cancelling is a normal outcome, also when on_decide_destination does
                         // it, and is not reported.
                         if (error && !g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                             std::fprintf(stderr, "Download failed: %s\n", error->message);
                         }
                     }),
                     nullptr);
}

// ---- Operations of the shell itself ----

[[noreturn]] void relaunch(Shell& shell) {
    // These pointers refer to the strings inside shell.options.argv, which live on until execv
    // replaces the process image. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : shell.options.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // execv discards whatever is still in the stdio buffers, so they are written out first.
    std::fflush(stdout);
    std::fflush(stderr);
    // Does not return on success. The path was recorded at start, so after an update it names the
    // new program file, and the process id stays the same.
    execv(shell.executable.c_str(), argv.data());
    std::fprintf(stderr, "Could not relaunch the program\n");
    // Leaves without running destructors or exit handlers.
    std::_Exit(1);
}

std::string text_arg(const json::Value& args, const char* key) {
    const json::Value* v = args.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

// Runs a blocking step on a thread of its own and answers from there.
void off_main_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

// Runs on the main thread. Dialog and file calls are answered before it returns; the two updater
// calls move to a thread, because network waits would freeze the window. Each branch answers
// through `reply`, apart from a relaunch, which ends this page along with the process.
void handle_shell_call(Shell& shell, const std::string& name, const json::Value& args, CommandReply reply) {
    if (name == "app.getVersion") return reply.ok(HALVERN_VERSION);
    if (name == "process.relaunch") relaunch(shell);
    if (name == "dialog.open" || name == "dialog.save") {
        DialogRequest request = read_dialog_request(args, name == "dialog.save");
        return reply.ok(dialog_answer(request, choose_paths(shell, request)));
    }
    if (name == "fs.readTextFile") {
        std::string path = text_arg(args, "path");
        // The grant is asked for before the disk is touched, so a path without one is refused
        // whether or not the file exists.
        if (auto granted = shell.scope.take_read_grant(path); !granted) return reply.err(granted.error());
        auto text = read_text_file(path);
        return text ? reply.ok(std::move(*text)) : reply.err(text.error());
    }
    if (name == "fs.writeTextFile") {
        std::string path = text_arg(args, "path");
        if (auto granted = shell.scope.take_write_grant(path); !granted) return reply.err(granted.error());
        auto written = write_text_file(path, text_arg(args, "contents"));
        // Success carries null, so the page's promise resolves without a value.
        return written ? reply.ok(nullptr) : reply.err(written.error());
    }
    if (name == "updater.check") {
        // The reference outlives the thread because the shell is not freed. The reply is moved in
        // and queues its answer for the main loop.
        return off_main_thread([&shell, reply = std::move(reply)] {
            auto found = check_for_update(shell.updater, HALVERN_VERSION);
            if (!found) return reply.err(found.error());
            std::lock_guard lock(shell.release_mutex);
            // Stored before the answer is sent, so an install call made in response finds it. A
            // check that finds nothing newer clears the release remembered earlier.
            shell.release = *found;
            if (!*found) return reply.ok(nullptr);
            const Release& r = **found;
            // The page gets what it needs to display. The package address and signature stay here,
            // and installing uses the stored release, not values from the page.
            reply.ok(json::Object{{"version", r.version}, {"body", r.body}, {"date", r.date}});
        });
    }
    if (name == "updater.install") {
        return off_main_thread([&shell, reply = std::move(reply)] {
            std::optional<Release> release;
            {
                std::lock_guard lock(shell.release_mutex);
                // Copied under the lock and then used without it, so a download that takes minutes
                // does not block another check from storing its result.
                release = shell.release;
            }
            if (!release) return reply.err("No update to install: check for updates first");
            // Empty when the link to the running program could not be read at start.
            if (shell.executable.empty()) return reply.err("Could not install the update: the program file is unknown");
            auto installed = install_update(shell.updater, *release, shell.executable);
            installed ? reply.ok(nullptr) : reply.err(installed.error());
        });
    }
    reply.err("unknown shell operation " + name);
}

// Entry point for the page's calls. The view's address, the message type and the nonce are checked
// in turn, then the shape of the call; a message that fails is logged and gets no answer. After
// that a reply exists, and even an unknown call kind rejects the page's promise instead of leaving
// it pending.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
    Shell& shell = *the_shell.load();
    const char* uri = webkit_web_view_get_uri(shell.view);
    if (!is_own_origin(uri)) {
        std::fprintf(stderr, "Refused a command call from %s: not the program's own page\n", uri ? uri : "(none)");
        return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    // The bridge posts one JSON text, so any other JavaScript value did not come from it.
    if (!jsc_value_is_string(value)) {
        std::fprintf(stderr, "Refused a command call: malformed message\n");
        return;
    }
    gchar* text = jsc_value_to_string(value);
    auto parsed = json::parse_text(text);
    g_free(text);
    // The pointers from find() lead into `parsed`, which has to stay alive while they are used.
    const json::Value* nonce = parsed ? parsed->find("nonce") : nullptr;
    if (!nonce || !nonce->is_string() || nonce->as_string() != shell.nonce) {
        std::fprintf(stderr, "Refused a command call from %s: not the program's own page\n", uri);
        return;
    }
    const json::Value* page = parsed->find("page");
    const json::Value* id = parsed->find("id");
    const json::Value* kind = parsed->find("kind");
    const json::Value* name = parsed->find("name");
    const json::Value* args = parsed->find("args");
    // as_u64() must hold a value here, because it is dereferenced below without another test.
    if (!page || !page->is_string() || !id || !id->as_u64() || !kind || !kind->is_string() || !name ||
        !name->is_string()) {
        std::fprintf(stderr, "Refused a command call: malformed message\n");
        return;
    }
    CommandReply reply = reply_to_page(page->as_string(), *id->as_u64());
    // A call without arguments is treated as one with an empty object, so handlers can look up
    // members either way.
    json::Value arguments = args ? *args : json::Value(json::Object{});
    if (kind->as_string() == "invoke") {
        shell.commands(name->as_string(), std::move(arguments), std::move(reply));
    } else if (kind->as_string() == "shell") {
        handle_shell_call(shell, name->as_string(), arguments, std::move(reply));
    } else {
        reply.err("unknown call kind " + kind->as_string());
    }
}

// ---- Window events ----

void deliver_window_event(Shell& shell, const std::string& label, WindowEventKind kind) {
    // The handler is optional, and an empty std::function would throw if called.
    if (shell.on_window_event) shell.on_window_event(shell.handle, label, WindowEvent{kind});
}

// GTK sends this event for moves and resizes alike. Growing from 1400 by 900 to 1500 by 900 in
// place reports Resized alone; dragging the left edge changes both and reports Resized, then
// Moved.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer) {
    Shell& shell = *the_shell.load();
    bool moved = event->x != shell.x || event->y != shell.y;
    bool resized = event->width != shell.width || event->height != shell.height;
    // Saved before the handler is called, so a further configure event during it is compared with
    // the current values.
    shell.x = event->x;
    shell.y = event->y;
    shell.width = event->width;
    shell.height = event->height;
    if (resized) deliver_window_event(shell, "main", WindowEventKind::Resized);
    if (moved) deliver_window_event(shell, "main", WindowEventKind::Moved);
    // Lets GTK go on handling the event, which it needs for laying out the window.
    return FALSE;
}

// Gives the handler its chance before the window goes. When it returns, GTK destroys the window,
// and the destroy signal ends the main loop in run_shell.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    Shell& shell = *the_shell.load();
    deliver_window_event(shell, "main", WindowEventKind::CloseRequested);
    return FALSE;  // the handler did not end the process: let the window close
}

// ---- Automation ----

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
    // Hands the driver the view already on screen instead of a new one. WebKit requires it to have
    // been created as controlled by automation, which run_shell does.
    return the_shell.load()->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    // The name a WebDriver client has to ask for as its browser.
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
    // Set before any data is written, so the image is scaled while it loads.
    gdk_pixbuf_loader_set_size(loader, 32, 32);
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // Closing comes first in the expression so that it happens even after a failed write; a loader
    // must be closed before its last reference goes.
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    // The pixbuf belongs to the loader. The window takes its own reference, so the loader can be
    // released afterwards.
    if (GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_icon(window, icon);
    g_object_unref(loader);
}

}  // namespace

// May be called from any thread: the event is moved into a task and turned into a script on the
// main thread. If no shell is published when the task runs, the event is dropped.
void emit_to_main_window(std::string event, json::Value payload) {
    run_on_main([event = std::move(event), payload = std::move(payload)] {
        if (Shell* shell = the_shell.load()) emit_now(*shell, event, payload);
    });
}

// Blocks until the main window is destroyed and then returns 0, or returns 101 when the display
// cannot be opened or the bridge cannot be registered. The setup order matters: shell state, then
// context and schemes, then the bridge, then the view, and loading the page last.
int run_shell(const ShellOptions& options, CommandEntry commands, WindowEventHandler on_window_event) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the window shell: cannot open the display\n");
        return 101;
    }
    auto* shell = new Shell();  // lives until the process ends
    shell->options = options;
    shell->commands = std::move(commands);
    shell->on_window_event = std::move(on_window_event);
    shell->nonce = random_hex(16);
    shell->csp = page_content_security_policy();
    shell->updater = updater_settings_from_environment();
    std::error_code no_executable;
    // With an error code the call does not throw; on failure the path stays empty, which
    // updater.install reports to the page.
    shell->executable = fs::read_symlink("/proc/self/exe", no_executable);
    for (const auto& folder : options.viewable_folders) shell->scope.allow_folder(folder);
    shell->handle.emit = [](std::string event, json::Value payload) {
        emit_to_main_window(std::move(event), std::move(payload));
    };
    // Outside-service windows do not exist yet: there is nothing to close.
    shell->handle.close_window = [](const std::string&) { return false; };
    // Comes before any signal or scheme is connected, as those callbacks read the pointer without
    // testing it.
    the_shell.store(shell);

    shell->context = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->context);
    // Registering as secure lets the pages use features limited to secure contexts and avoids
    // mixed-content blocking. CORS must be enabled for scripts to fetch from these schemes.
    for (const char* scheme : {app_scheme, asset_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(shell->context, app_scheme, on_app_scheme_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(shell->context, asset_scheme, on_asset_scheme_request, nullptr, nullptr);
    g_signal_connect(shell->context, "download-started", G_CALLBACK(on_download_started), nullptr);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(shell->context, TRUE);
        g_signal_connect(shell->context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no early message is missed.
    g_signal_connect(content, "script-message-received::halvern", G_CALLBACK(on_script_message), nullptr);
    if (!webkit_user_content_manager_register_script_message_handler(content, message_handler_name)) {
        std::fprintf(stderr, "error while running the window shell: cannot register the command bridge\n");
        return 101;
    }
    std::string script = bridge_script;
    // 7 is the length of the placeholder "@NONCE@". The nonce is plain hex, so it cannot break the
    // quoted string it lands in.
    script.replace(script.find("@NONCE@"), 7, shell->nonce);
    const std::string own_pages = std::string(app_origin) + "/*";
    // The list is null-terminated, and the pattern covers each path under the program's origin.
    const gchar* allow_list[] = {own_pages.c_str(), nullptr};
    // Injected at document start, so window.__HALVERN__ exists before the page's own scripts run.
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                                           nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // These properties can be set only at construction, so the view is built with g_object_new.
    shell->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->context,
                                               "user-content-manager", content, "is-controlled-by-automation",
                                               options.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(shell->view);
    // Scripts cannot open windows by themselves; those the user triggers reach on_decide_policy as
    // new-window actions.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
    g_signal_connect(shell->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // A page that closes itself takes the same route as the window's close button, through
    // on_delete, so the handler is told in both cases.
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
    gtk_window_set_default_size(GTK_WINDOW(shell->window), 1400, 900);
    // The window opens at 1400 by 900 and cannot be made smaller than 1200 by 700.
    GdkGeometry limits{};
    limits.min_width = 1200;
    limits.min_height = 700;
    gtk_window_set_geometry_hints(GTK_WINDOW(shell->window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
    g_signal_connect(shell->window, "configure-event", G_CALLBACK(on_configure), nullptr);
    g_signal_connect(shell->window, "delete-event", G_CALLBACK(on_delete), nullptr);
    // Ends gtk_main below, which lets run_shell return.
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
