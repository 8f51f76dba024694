/*
 * Carries calls from the page's script into the program and sends answers and events back as
 * JavaScript evaluated in the view. install_page_bridge connects the message handler and injects
 * the script. on_script_message then checks the page's origin and the nonce before it hands a call
 * to shell.commands or run_shell_call, along with a CommandReply. That reply names the call by
 * page and id, so the script can find the waiting promise and settle it through evaluate_in_page.
 * The nonce given to install_page_bridge must equal shell.nonce, or the calls are refused.
 */
#include "window_shell/page_bridge.hpp"

#include <cstdio>
#include <memory>

#include "base/log.hpp"
#include "base/random.hpp"
#include "window_shell/shell_calls.hpp"

namespace halvern::platform {

namespace {

// The same name stands in the signal detail "script-message-received::halvern" and in the script's
// window.webkit.messageHandlers.halvern. Change all three together, or messages no longer reach
// on_script_message.
const char* const message_handler_name = "halvern";

// The page's side of the bridge, injected into every page of the program's
// own origin (top frame only). The nonce keeps pages of other origins, which
// never receive this script, from posting calls that the shell would accept.
const char* const bridge_script_template = R"JS((() => {
  if (window.__HALVERN__) return;
  const channel = window.webkit.messageHandlers.halvern;
  const nonce = "@NONCE@";
  const page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  // JSON.stringify keeps a lone surrogate (text cut inside an emoji, or
  // pasted so) as an escape such as \ud800, which is no Unicode text and
  // which the program's reader refuses. Each becomes U+FFFD, as a UTF-8
  // encoder would write it; a doubled backslash is passed over whole, so
  // an escaped backslash followed by "ud800" stays as it was.
  const wellFormed = (json) =>
    json.replace(/\\\\|\\ud[89a-f][0-9a-f]{2}/g, (m) => (m.length === 2 ? m : "\ufffd"));
  function call(kind, name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(wellFormed(JSON.stringify({ nonce, page, id, kind, name, args: args ?? {} })));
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
  // Where the navigation map's geocoder, router and tiles are.
  api.mapServices = Object.freeze(@MAP_SERVICES@);
  Object.defineProperty(window, "__HALVERN__", { value: Object.freeze(api), enumerable: true });
})();)JS";

void evaluate_in_page(Shell& shell, const std::string& script) {
    // Answers and events go only to the program's own page, never to a page
    // of another origin that the view may show by then.
    if (!is_own_origin(webkit_web_view_get_uri(shell.view))) return;
    // No callback is given, so neither the script's result nor an exception it throws comes back
    // here. This touches the view and belongs on the main loop, which is why reply_to_page goes
    // through run_on_main first.
    webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// Turns text into a quoted JSON string, which also serves as a JavaScript literal: a"b becomes
// "a\"b". Page ids and event names enter a script only through here, so a quote inside them cannot
// end the literal early.
std::string js_string(std::string_view text) {
    std::string out;
    json::write_json_string(out, text);
    return out;
}

// Answers are evaluated on the main loop, whichever thread settles them.
CommandReply reply_to_page(const std::string& page, std::uint64_t id) {
    // Page and id are captured by value because a command may answer long after on_script_message
    // has returned.
    auto settle = [page, id](bool ok, json::Value value) {
        // For page "k3x", call 7 and the result {"a":1} the call reads
        // settle("k3x",7,true,{"a":1}). The leading && makes the script do nothing on a page that
        // has no bridge. The script's settle ignores an answer whose page id is not its own, so a
        // reply meant for a page since reloaded does not settle a new call with the same number.
        std::string script = "window.__HALVERN_IPC__&&window.__HALVERN_IPC__.settle(" + js_string(page) + "," +
                             std::to_string(id) + "," + (ok ? "true," : "false,") + json::to_compact(value) + ")";
        // Only the finished text crosses to the main loop. The shell is looked up again there, and
        // the answer is dropped if it is gone by then.
        run_on_main([script = std::move(script)] {
            if (Shell* shell = the_shell.load()) evaluate_in_page(*shell, script);
        });
    };
    // The first function resolves the page's promise with a value, the second rejects it with the
    // error as a string.
    return CommandReply{
        [settle](json::Value result) { settle(true, std::move(result)); },
        [settle](std::string error) { settle(false, json::Value(std::move(error))); },
    };
}

// The text every answer to a call the shell could not take begins with.
const char* const unread_call = "The call could not be read: ";

// The checks run from the outside in: origin, message type, JSON, nonce, then the call's members.
// Until page and id are known a refusal can only be logged; after that it is also sent back, so
// the promise does not stay pending.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
    Shell& shell = *the_shell.load();
    const char* uri = webkit_web_view_get_uri(shell.view);
    if (!is_own_origin(uri)) {
        std::fprintf(stderr, "Refused a command call from %s: not the program's own page\n",
                     escaped_for_log(uri ? uri : "(none)").c_str());
        return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) {
        std::fprintf(stderr, "Refused a command call: malformed message\n");
        return;
    }
    // The string is allocated by the engine and freed with g_free. `text` only points into it, so
    // `owned` has to outlive both the parse and the header read below.
    const std::unique_ptr<gchar, decltype(&g_free)> owned(jsc_value_to_string(value), g_free);
    const std::string_view text = owned.get();
    auto parsed = json::parse_text(text);
    // Our own page's message that is no JSON has no nonce to compare: it is
    // malformed, not a call from elsewhere. One the reader refuses whole
    // (arguments nested past its limit) still begins with the call's own
    // nonce, page and id, written before its arguments: that call is
    // answered, so its promise ends.
    if (!parsed) {
        std::fprintf(stderr, "Refused a command call: malformed message (%s)\n",
                     escaped_for_log(parsed.error()).c_str());
        auto header = read_call_header(text);
        // The nonce must match here too: a broken message without it gets a log line and no
        // answer.
        if (header && header->nonce == shell.nonce)
            reply_to_page(header->page, header->id).err(unread_call + parsed.error());
        return;
    }
    // Compared before any other member is looked at, so nothing else in a message with a missing,
    // non-string or different nonce is acted on.
    const json::Value* nonce = parsed->find("nonce");
    if (!nonce || !nonce->is_string() || nonce->as_string() != shell.nonce) {
        std::fprintf(stderr, "Refused a command call from %s: not the program's own page\n",
                     escaped_for_log(uri).c_str());
        return;
    }
    const json::Value* page = parsed->find("page");
    const json::Value* id = parsed->find("id");
    const json::Value* kind = parsed->find("kind");
    const json::Value* name = parsed->find("name");
    const json::Value* args = parsed->find("args");
    if (!page || !page->is_string() || !id || !id->as_u64()) {
        std::fprintf(stderr, "Refused a command call: malformed message\n");
        return;
    }
    // From here on failures go through `reply`, since the call can now be named.
    CommandReply reply = reply_to_page(page->as_string(), *id->as_u64());
    if (!kind || !kind->is_string() || !name || !name->is_string()) {
        std::fprintf(stderr, "Refused a command call: malformed message (no kind or name)\n");
        reply.err(std::string(unread_call) + "it names no kind or command");
        return;
    }
    // A call without arguments is treated as one with an empty object, so commands receive a value
    // in either case.
    json::Value arguments = args ? *args : json::Value(json::Object{});
    if (kind->as_string() == "invoke") {
        shell.commands(name->as_string(), std::move(arguments), std::move(reply));
    } else if (kind->as_string() == "shell") {
        run_shell_call(shell, name->as_string(), arguments, std::move(reply));
    } else {
        reply.err("unknown call kind " + kind->as_string());
    }
}

}  // namespace

// Recovers the sender from the front of a message that json::parse_text refused. With
// {"nonce":"n","page":"p","id":7,"args":[[[... the loop ends once 7 is read and the deep nesting
// is not reached. Were the script to write args before id, skipping them could fail and the call
// would go unanswered.
std::optional<CallHeader> read_call_header(std::string_view text) {
    // Members are read in order, each header member whole and any other
    // skipped within the reader's depth limit, until the three are there:
    // the arguments that come after them are never read.
    json::Reader reader(text);
    auto open = reader.peek_token();
    // Text that does not begin with an object is turned away before any member is read.
    if (!open || *open != '{' || !reader.begin_object()) return std::nullopt;
    std::optional<std::string> nonce;
    std::optional<std::string> page;
    std::optional<std::uint64_t> id;
    while (!nonce || !page || !id) {
        auto key = reader.next_key();
        // A read error and an object that ends before all three members were found both give no
        // header.
        if (!key || !*key || !reader.expect_colon()) return std::nullopt;
        const std::string& member = **key;
        if (member != "nonce" && member != "page" && member != "id") {
            if (!reader.skip_value()) return std::nullopt;
            continue;
        }
        auto value = reader.read_value();
        if (!value) return std::nullopt;
        // A repeated member would leave it unclear which call this is.
        if (member == "id") {
            // The id must fit an unsigned 64-bit number, the form in which reply_to_page writes it
            // back.
            if (id || !value->as_u64()) return std::nullopt;
            id = *value->as_u64();
        } else {
            std::optional<std::string>& slot = member == "nonce" ? nonce : page;
            if (slot || !value->is_string()) return std::nullopt;
            slot = value->as_string();
        }
    }
    // The loop ends only when all three are set, so these dereferences hold a value.
    return CallHeader{std::move(*nonce), std::move(*page), *id};
}

// Fills the two markers of the template, replacing the first occurrence of each. A template that
// lost a marker would make find return npos and replace throw std::out_of_range.
std::string bridge_script(std::string_view nonce, const MapServices& map_services) {
    std::string script = bridge_script_template;
    // 7 is the length of "@NONCE@". The nonce goes between the script's quotes unescaped, so it
    // must hold no quote or backslash; the hex digits of new_bridge_nonce meet that. It is filled
    // in before the map services, so their text is not searched for this marker.
    script.replace(script.find("@NONCE@"), 7, nonce);
    const std::string map_services_marker = "@MAP_SERVICES@";
    script.replace(script.find(map_services_marker), map_services_marker.size(), map_services_json(map_services));
    return script;
}

bool install_page_bridge(WebKitUserContentManager* content, const std::string& nonce, const MapServices& map_services) {
    // Connected before the handler is registered, so no message can arrive while nobody listens.
    g_signal_connect(content, "script-message-received::halvern", G_CALLBACK(on_script_message), nullptr);
    if (!webkit_user_content_manager_register_script_message_handler(content, message_handler_name)) return false;
    std::string script = bridge_script(nonce, map_services);
    const std::string own_pages = std::string(app_origin) + "/*";
    // The engine reads this list up to the null entry at its end.
    const gchar* allow_list[] = {own_pages.c_str(), nullptr};
    // Injection at document start puts window.__HALVERN__ in place before the page's own scripts
    // run.
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                                           nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    // The content manager holds its own reference to the script; this gives up ours.
    webkit_user_script_unref(user_script);
    return true;
}

// Evaluates at once instead of queueing as replies do. An event is not kept for later: if the page
// has no listener for that name yet, the script's event function returns and the event is lost.
void emit_now(Shell& shell, const std::string& event, const json::Value& payload) {
    evaluate_in_page(shell, "window.__HALVERN_IPC__&&window.__HALVERN_IPC__.event(" + js_string(event) + "," +
                                json::to_compact(payload) + ")");
}

std::string new_bridge_nonce() {
    unsigned char bytes[16];
    random_bytes(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first: 0xA7 becomes "a7". The 16 bytes make 32
    // characters.
    for (unsigned char value : bytes) {
        out += digits[value >> 4];
        out += digits[value & 15];
    }
    return out;
}

}  // namespace halvern::platform
