// The supervisor link: the client and host commands (run as tasks) and the review-report builder.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "commands/linked_reports.hpp"
#include "db/data_dir.hpp"
#include "link/client.hpp"
#include "link/discovery.hpp"
#include "link/event_sink.hpp"
#include "link/host.hpp"
#include "link/identity.hpp"
#include "link/link_records.hpp"
#include "link/name_lookup.hpp"
#include "link/session_messages.hpp"
#include "records/app_requests.hpp"
#include "reports/review_pdf.hpp"

namespace halvern::commands {

namespace {

namespace asio = boost::asio;
using Task = asio::awaitable<Result<json::Value>>;

// Declared here because the registration function below names these before their definitions,
// which reopen the same unnamed namespace further down. The tasks are coroutines, so they take
// strings and JSON by value: a reference to a caller's temporary could dangle after the first
// suspension.
Task supervisor_link_status();
Task supervisor_link_connect(std::reference_wrapper<ShellHandle> shell, std::optional<std::string> url,
                             std::string name, std::string badge, std::string unit);
Task supervisor_link_push(std::string dtype, json::Value manifest, json::Value body);
Task supervisor_link_disconnect(std::reference_wrapper<ShellHandle> shell);
Task supervisor_link_reset_pin(std::string url);
Task supervisor_link_diagnostics(std::optional<std::string> url);
Task supervisor_link_scan();
Task supervisor_link_device_id();
Task supervisor_link_host_start(std::reference_wrapper<ShellHandle> shell, std::string name);
Task supervisor_link_host_status();
Task supervisor_link_host_inbox();
Task supervisor_link_host_decide(std::reference_wrapper<ShellHandle> shell, std::reference_wrapper<AppState> state,
                                 std::string message_id, std::string decision, std::optional<std::string> note);
Task supervisor_link_host_stop(std::reference_wrapper<ShellHandle> shell);
Result<json::Value> supervisor_link_build_report(std::string dtype, std::string title, std::string subtitle,
                                                 std::vector<records::SectionInput> sections);

}  // namespace

// After each function come the descriptors of its arguments, in the order of its parameters. The
// texts in them, such as "messageId", are the names the page sends, so a changed parameter must be
// changed in the declaration, the definition and here.
void register_supervisor_link_commands(CommandTable& t) {
    t.async("supervisor_link_status", record_result("LinkStatus"), supervisor_link_status);
    t.async("supervisor_link_connect", record_result("SessionInfo"), supervisor_link_connect, shell_handle(), optional_text("url"), text("name"), text("badge"), text("unit"));
    t.async("supervisor_link_push", record_result("PushAck"), supervisor_link_push, text("dtype"), json_value("manifest"), json_value("body"));
    t.async("supervisor_link_disconnect", no_result, supervisor_link_disconnect, shell_handle());
    t.async("supervisor_link_reset_pin", no_result, supervisor_link_reset_pin, text("url"));
    t.async("supervisor_link_diagnostics", record_result("DiagReport"), supervisor_link_diagnostics, optional_text("url"));
    t.async("supervisor_link_scan", list_result("DiscoveredNode"), supervisor_link_scan);
    t.async("supervisor_link_device_id", text_result, supervisor_link_device_id);
    t.async("supervisor_link_host_start", record_result("HostStatus"), supervisor_link_host_start, shell_handle(), text("name"));
    t.async("supervisor_link_host_status", record_result("HostStatus"), supervisor_link_host_status);
    t.async("supervisor_link_host_inbox", list_result("InboxItem"), supervisor_link_host_inbox);
    t.async("supervisor_link_host_decide", no_result, supervisor_link_host_decide, shell_handle(), app_state(), text("messageId"), text("decision"), optional_text("note"));
    t.async("supervisor_link_host_stop", no_result, supervisor_link_host_stop, shell_handle());
    t.sync("supervisor_link_build_report", record_result("ReportArtifact"), supervisor_link_build_report, text("dtype"), text("title"), text("subtitle"), record_list<records::SectionInput>("sections")).off_window_thread();
}

namespace {

// Both roles share this event and its payload tells them apart: the client sends "connected", the
// host "hosting". "undecided" is added just when a session ended with pushes still waiting.
constexpr const char* state_event = "supervisor-link:state";
constexpr const char* linked_changed_event = "supervisor-link:linked-changed";
constexpr std::chrono::milliseconds push_answer_limit{10000};
// One budget for the name lookup and the connection together, not for each of them.
constexpr std::chrono::milliseconds diagnostics_tcp_limit{4000};

// This machine's side as a handler: one for the process. Its lock is held
// only for short steps, never across a network wait, so status, disconnect,
// pin reset and the rest answer at once while a handshake runs; pushes copy
// the session and let go at once. Connects run one at a time.
// The pushes of one session that the host has taken and not yet decided:
// when the host ends the session first, they are lost with its inbox, and
// the page hears how many.
struct UndecidedPushes {
    // A lock of its own, apart from the client state's: the event sink, a push and the session
    // watcher reach this object without holding the other one.
    std::mutex mutex;
    std::set<std::string> waiting;
    // Decisions that came before their push's acknowledgement was counted
    // (the reader runs ahead of the push command); a few are enough.
    std::deque<std::string> decided_early;
    // Bounds the memory of early decisions. When a 65th arrives, the oldest leaves.
    static constexpr std::size_t decided_early_kept = 64;

    // Acknowledgement and decision may come in either order with the same outcome. If
    // decided("m1") runs first, it leaves "m1" in decided_early; acknowledged("m1") then removes
    // it there and never adds it to waiting.
    void acknowledged(const std::string& message_id) {
        std::lock_guard lock(mutex);
        auto early = std::find(decided_early.begin(), decided_early.end(), message_id);
        if (early != decided_early.end())
            decided_early.erase(early);
        else
            waiting.insert(message_id);
    }
    void decided(const std::string& message_id) {
        std::lock_guard lock(mutex);
        // The usual order: the push was already counted, so its decision just takes it off. An id
        // not found here is remembered for the acknowledgement that may still follow.
        if (waiting.erase(message_id) > 0) return;
        decided_early.push_back(message_id);
        if (decided_early.size() > decided_early_kept) decided_early.pop_front();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return waiting.size();
    }
};

// Session and undecided are set and reset together, under the mutex. A session ended by the host
// stays here until the next connect or disconnect, so a non-null pointer alone does not mean a
// live connection. Where both locks are needed, connecting is taken before mutex.
struct ClientLinkState {
    std::mutex mutex;
    // Pointers from ensure_device_identity lead into this object, so they are for use under the
    // mutex only.
    std::optional<link::LinkIdentity> identity;  // loaded on first need, then kept
    std::optional<std::string> node_id;           // of the last connect; cleared by disconnect
    std::shared_ptr<link::LinkClientSession> session;
    std::shared_ptr<UndecidedPushes> undecided;  // of `session`
    // Counts connects and disconnects: a handshake that a disconnect
    // overtook keeps nothing of what it made.
    std::uint64_t generation = 0;
    // Awaited and held across a whole handshake, which the mutex must never be. Disconnect does
    // not take it, so it need not wait for a connect to finish.
    link::AsyncLock connecting;
};

ClientLinkState& client_link_state() {
    // Built on first use, which the language makes thread-safe, and kept until the process ends.
    // Callbacks and watchers may therefore hold a reference to it without owning it.
    static ClientLinkState state;
    return state;
}

// The handshake's pin check, under the state's lock: a pin reset meanwhile
// and the pin written here never overlap.
link::PinCheck pin_check(ClientLinkState& state) {
    // The callback takes the mutex itself, and std::mutex is not recursive, so whoever starts a
    // handshake with it must have released that mutex first.
    return [&state](const std::string& url, const std::string& node_id) -> Status {
        std::lock_guard lock(state.mutex);
        if (!state.identity) return fail("the device identity is not loaded");
        return link::check_or_pin_node(*state.identity, url, node_id);
    };
}

// Gathers what a handshake needs into a value of its own, so that the caller can fill it under the
// lock and then let the lock go before the network wait.
link::DeviceCredentials credentials_of(const link::LinkIdentity& identity) {
    return link::DeviceCredentials{identity.id, identity.public_jwk, identity.signing_key};
}

// The caller holds the state's lock.
Result<link::LinkIdentity*> ensure_device_identity(ClientLinkState& state) {
    // A failed load leaves the identity empty, so the next command that needs it tries again. Once
    // loaded, later calls return the same object without reading the data folder.
    if (!state.identity) {
        auto data_dir = resolve_data_dir();
        if (!data_dir) return data_dir.failure();
        auto loaded = link::load_device_identity(*data_dir);
        if (!loaded) return loaded.failure();
        state.identity = std::move(*loaded);
    }
    return &*state.identity;
}

// The caller holds the state's lock. Emptying state.session is also the sign by which
// watch_session_end knows that this side ended the session, so that it stays silent.
void close_session(ClientLinkState& state) {
    if (!state.session) return;
    // Must come before the reset, which may drop the last reference to the session. It is not
    // awaited, so it fits under the lock.
    link::queue_close_frame(*state.session);
    state.session.reset();
    state.undecided.reset();
}

// Events are the page's business; a shell that fails to emit one changes nothing here.
void emit_ignoring_failure(ShellHandle& shell, const std::string& event, const json::Value& payload) {
    // The commands call this after their work is done. An exception let through here would report
    // a connect or a host start as failed although it had taken effect.
    try {
        shell.emit(event, payload);
    } catch (...) {
    }
}

// The sink keeps a reference to the shell, not a copy, so the shell must outlive whatever holds
// the sink.
link::LinkEventSink page_event_sink(ShellHandle& shell) {
    return link::new_link_event_sink(
        [&shell](const std::string& event, const json::Value& payload) { shell.emit(event, payload); });
}

// The client's sink: as the page's, and counting the decisions that come.
link::LinkEventSink client_event_sink(ShellHandle& shell, std::shared_ptr<UndecidedPushes> undecided) {
    // The sink shares ownership of the counter: events may still arrive after close_session has
    // dropped the state's own pointer to it.
    return link::new_link_event_sink([&shell, undecided = std::move(undecided)](const std::string& event,
                                                                               const json::Value& payload) {
        const json::Value* kind = payload.find("kind");
        const json::Value* message_id = payload.find("messageId");
        // Only an event of kind "decision" with a text messageId changes the count; any other goes
        // to the page untouched. Counting comes before the emit, so a shell that throws cannot
        // lose a decision.
        if (kind && kind->is_string() && kind->as_string() == "decision" && message_id && message_id->is_string())
            undecided->decided(message_id->as_string());
        shell.emit(event, payload);
    });
}

// Waits for the session's end. When the host ended it (the session is still
// this state's: no connect or disconnect closed it) while pushes awaited a
// decision, the page hears it: the host keeps no pending item once it stops.
asio::awaitable<void> watch_session_end(std::reference_wrapper<ShellHandle> shell,
                                        std::weak_ptr<link::LinkClientSession> watched, link::LinkTask reader,
                                        std::string node_id, std::shared_ptr<UndecidedPushes> undecided) {
    // Only a weak reference to the session is held during this wait, so the watcher does not keep
    // alive a session that everyone else has let go.
    co_await reader.wait();
    ClientLinkState& state = client_link_state();
    {
        std::lock_guard guard(state.mutex);
        auto session = watched.lock();
        // A mismatch means that a disconnect emptied the state or a newer connect replaced the
        // session. Those are this side's own doing and need no notice about lost pushes.
        if (!session || state.session != session) co_return;
    }
    const std::size_t waiting = undecided->count();
    if (waiting == 0) co_return;
    // With three pushes acknowledged and one of them decided, the page gets "undecided": 2. With
    // none waiting, the return above sends nothing.
    emit_ignoring_failure(shell, state_event,
                          json::Object{{"connected", false},
                                       {"nodeId", node_id},
                                       {"undecided", static_cast<unsigned long long>(waiting)}});
}

// The page's address trimmed, or the first host that discovery finds.
asio::awaitable<Result<std::string>> find_supervisor_url(const std::optional<std::string>& url) {
    // An address made only of spaces counts as none given and leads to discovery, just as a
    // missing one does.
    if (url) {
        std::string trimmed = trim_unicode_space(*url);
        if (!trimmed.empty()) co_return trimmed;
    }
    auto found = co_await link::discover_supervisors(link::discovery_window);
    if (!found) co_return found.failure();
    if (found->empty()) co_return fail("no Supervisor found on the LAN");
    co_return found->front().url;
}

// ---- Client ----

Task supervisor_link_status() {
    ClientLinkState& state = client_link_state();
    link::LinkStatus status;
    {
        std::lock_guard guard(state.mutex);
        // A session the host ended, or that went silent, is no connection.
        status.connected = state.session != nullptr && state.session->is_live();
        status.node_id = state.node_id;
        // Status does not load the identity, so device_id stays unset until some other command has
        // needed it. supervisor_link_device_id is the one that loads it on request.
        if (state.identity) status.device_id = state.identity->id;
    }
    co_return status.to_json_value();
}

Task supervisor_link_connect(std::reference_wrapper<ShellHandle> shell, std::optional<std::string> url,
                             std::string name, std::string badge, std::string unit) {
    auto address = co_await find_supervisor_url(url);
    if (!address) co_return address.failure();
    // Made before the session exists, because the sink handed to the handshake needs it. It
    // becomes the state's only if the connect succeeds.
    auto undecided = std::make_shared<UndecidedPushes>();
    link::LinkEventSink sink = client_event_sink(shell, undecided);

    ClientLinkState& state = client_link_state();
    link::SessionInfo info;
    std::shared_ptr<link::LinkClientSession> made;
    {
        // Held to the end of this block, so a second connect waits until this one has stored its
        // session or failed.
        auto one_at_a_time = co_await state.connecting.lock();
        std::optional<link::DeviceCredentials> device;
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(state.mutex);
            // The old session goes before the new handshake starts, so a failed connect leaves the
            // client unconnected and does not fall back to the former host.
            close_session(state);
            // The number this attempt must still find when its handshake ends. If it takes 5 here
            // and a disconnect meanwhile makes it 6, the comparison below fails and the new
            // session is given up.
            generation = ++state.generation;
            auto identity = ensure_device_identity(state);
            if (!identity) co_return identity.failure();
            device = credentials_of(**identity);
        }
        // Runs without the mutex: the pin check locks it from inside, and a disconnect must be
        // able to get in while the network is awaited.
        auto session = co_await link::connect_and_authenticate(*address, "handler", std::move(name), std::move(badge),
                                                               std::move(unit), std::move(*device), pin_check(state),
                                                               std::move(sink));
        if (!session) co_return session.failure();
        std::lock_guard guard(state.mutex);
        if (state.generation != generation) {
            // The session was never stored in the state, so close_session cannot reach it and it
            // has to be closed here. The state keeps what the disconnect left.
            link::queue_close_frame(**session);
            co_return fail("disconnected while connecting");
        }
        // These three change under one lock, so a push never pairs one session with another's
        // counter.
        state.node_id = (*session)->node_id;
        state.session = *session;
        state.undecided = undecided;
        info = (*session)->info;
        made = *session;
    }
    // The watcher runs detached and outlives this command. It gets its arguments by value, with
    // the session turned into a weak reference.
    asio::co_spawn(co_await asio::this_coro::executor,
                   watch_session_end(shell, made, made->reader_task, made->node_id, std::move(undecided)),
                   asio::detached);
    // Drops this coroutine's own reference, so that it does not prolong the session's life while
    // the page is being told.
    made.reset();
    emit_ignoring_failure(shell, state_event, json::Object{{"connected", true}, {"nodeId", info.node_id}});
    co_return info.to_json_value();
}

Task supervisor_link_disconnect(std::reference_wrapper<ShellHandle> shell) {
    ClientLinkState& state = client_link_state();
    {
        std::lock_guard guard(state.mutex);
        // Raised even when no session exists: a handshake still under way has stored nothing yet,
        // and this is what makes it discard its result.
        ++state.generation;
        close_session(state);
        state.node_id.reset();
    }
    // Sent after the lock is released, so a shell whose emit leads back into these commands does
    // not meet a held mutex. It is sent even if nothing was connected.
    emit_ignoring_failure(shell, state_event, json::Object{{"connected", false}});
    co_return json::Value();
}

Task supervisor_link_device_id() {
    ClientLinkState& state = client_link_state();
    std::string id;
    {
        std::lock_guard guard(state.mutex);
        auto identity = ensure_device_identity(state);
        if (!identity) co_return identity.failure();
        id = (*identity)->id;
    }
    co_return json::Value(std::move(id));
}

Task supervisor_link_reset_pin(std::string url) {
    ClientLinkState& state = client_link_state();
    {
        std::lock_guard guard(state.mutex);
        // The pins are reached through the identity, so it must be loaded before one can be
        // removed. A session already open is left as it is.
        auto identity = ensure_device_identity(state);
        if (!identity) co_return identity.failure();
        if (auto removed = link::remove_pin(**identity, url); !removed) co_return removed.failure();
    }
    co_return json::Value();
}

Task supervisor_link_scan() {
    auto found = co_await link::discover_supervisors(link::discovery_window);
    if (!found) co_return found.failure();
    json::Array nodes;
    // Finding nobody is a success with an empty list here, whereas find_supervisor_url treats it
    // as a failure.
    for (const link::DiscoveredNode& node : *found) nodes.push_back(node.to_json());
    co_return json::Value(std::move(nodes));
}

Task supervisor_link_push(std::string dtype, json::Value manifest, json::Value body) {
    std::shared_ptr<link::LinkClientSession> session;
    std::shared_ptr<UndecidedPushes> undecided;
    {
        ClientLinkState& state = client_link_state();
        std::lock_guard guard(state.mutex);
        // Copying both pointers under one lock keeps them a pair. If a reconnect happens during
        // the wait, the acknowledgement still counts for the session that sent the push.
        session = state.session;
        undecided = state.undecided;
    }
    if (!session) co_return fail("not connected");
    link::PushRequest request{session->node_id, std::move(dtype), std::move(manifest), std::move(body)};
    auto response = co_await link::call_link_rpc(session, std::string(link::push_rpc_kind), request.to_json_value(),
                                                 push_answer_limit);
    if (!response) co_return response.failure();
    // The host answered but refused. Its own text is passed through peer_text, or "rpc failed"
    // stands in when it gave none.
    if (!response->ok) co_return fail(link::peer_text(response->error.value_or("rpc failed")));
    auto ack = link::PushAck::from_value(response->result.value_or(json::Value()));
    if (!ack) co_return ack.failure();
    // Counted only once the acknowledgement has been read, since its message_id is the key by
    // which the decision is matched.
    if (undecided) undecided->acknowledged(ack->message_id);
    co_return ack->to_json_value();
}

// ---- Diagnostics ----

constexpr const char* summary_no_host =
    "No supervisor found. Ensure a Supervisor app is running on this LAN and UDP broadcast is allowed.";
constexpr const char* summary_tcp =
    "TCP is blocked. A firewall is likely blocking the port, or the supervisor host isn't running.";
constexpr const char* summary_ws =
    "TCP works but the WebSocket handshake failed. The port is open but not serving a Halvern supervisor.";
constexpr const char* summary_identity =
    "The supervisor answered but its identity could not be verified. It may be an impostor or a version mismatch.";
constexpr const char* summary_ok = "All checks passed. The supervisor is reachable and authenticated.";
constexpr const char* summary_pin =
    "This supervisor's key does not match the one previously trusted for this address. Use 'Reset pin' only if "
    "you expected it to change.";

// A plain TCP connection to host:port (the name looked up first), closed at
// once: empty when it opened, else the layer's detail. The lookup and the
// connection share one limit.
asio::awaitable<std::optional<std::string>> probe_tcp(std::string host, std::uint16_t port) {
    using namespace asio::experimental::awaitable_operators;
    // Fixed before the lookup starts, so a lookup that takes 1.5 seconds leaves 2.5 for the
    // connection.
    const auto deadline = std::chrono::steady_clock::now() + diagnostics_tcp_limit;
    auto found = co_await link::look_up_within(host, std::to_string(port), diagnostics_tcp_limit);
    if (found.timed_out) co_return std::string("tcp connect timed out");
    if (!found.error.empty()) co_return "tcp connect failed: " + found.error;

    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(executor);
    asio::steady_timer timer(executor);
    timer.expires_at(deadline);
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    // The first to finish cancels the other: index 0 is the connection, 1 the timer. With as_tuple
    // an error comes back as a value, so a refused connection ends the race at once, where an
    // exception would leave it waiting for the timer.
    auto outcome = co_await (asio::async_connect(socket, found.endpoints, tuple) || timer.async_wait(tuple));
    if (outcome.index() == 1) co_return std::string("tcp connect timed out");
    const auto [error, endpoint] = std::get<0>(outcome);
    (void)endpoint;
    if (error) co_return "tcp connect failed: " + error.message();
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return std::nullopt;
}

Task supervisor_link_diagnostics(std::optional<std::string> url) {
    link::DiagReport report;
    // Adds the last layer, sets the summary and yields the finished report. A failed check is thus
    // a successful command whose report stops at that layer; only an address that cannot be parsed
    // or an identity that cannot be loaded fails the command itself.
    auto finish = [&](std::string step, bool ok, std::string detail, std::string summary) {
        report.layers.push_back(link::DiagLayer{std::move(step), ok, std::move(detail)});
        report.summary = std::move(summary);
        return report.to_json_value();
    };

    auto address = co_await find_supervisor_url(url);
    if (!address) co_return finish("resolve", false, address.error(), summary_no_host);
    report.target = *address;
    report.layers.push_back(link::DiagLayer{"resolve", true, "target " + *address});
    auto endpoint = link::parse_ws_host_port(*address);
    if (!endpoint) co_return endpoint.failure();

    // A value here is the failure's detail; an empty optional means that the port opened.
    if (auto tcp_failure = co_await probe_tcp(endpoint->host, endpoint->port))
        co_return finish("tcp", false, std::move(*tcp_failure), summary_tcp);
    report.layers.push_back(
        link::DiagLayer{"tcp", true, "connected to " + endpoint->host + ":" + std::to_string(endpoint->port)});

    {
        auto opened = co_await link::open_link_socket_and_read_hello(*address);
        if (!opened) co_return finish("ws-hello", false, opened.error(), summary_ws);
        const std::string node_id = opened->hello.node_id;
        auto verified = link::verify_node_hello(opened->hello);
        // Dropped before the result is looked at, so the socket is closed whether or not the hello
        // verifies. The handshake below opens its own connection from the address.
        opened->socket->drop();
        if (!verified) co_return finish("ws-hello", false, "hello verify failed: " + verified.error(), summary_identity);
        report.layers.push_back(link::DiagLayer{"ws-hello", true, "hello from " + node_id});
    }

    // Declared outside the block and filled inside it, so that the result outlives the credentials
    // and can be examined below.
    std::optional<Result<std::shared_ptr<link::LinkClientSession>>> session;
    {
        ClientLinkState& state = client_link_state();
        std::optional<link::DeviceCredentials> device;
        {
            std::lock_guard guard(state.mutex);
            auto identity = ensure_device_identity(state);
            if (!identity) co_return identity.failure();
            device = credentials_of(**identity);
        }
        // A trial session that never enters the state: a connection in use stays in place and the
        // generation does not move. It passes the same pin check as a real connect, so it can
        // write a pin too, and its empty sink sends the page nothing.
        session.emplace(co_await link::connect_and_authenticate(*address, "handler", "diagnostics", "", "",
                                                                std::move(*device), pin_check(state),
                                                                link::LinkEventSink()));
    }
    if (!*session) {
        const std::string& error = session->error();
        // The failure carries only text, so a changed key is recognised by this marker inside it.
        // Any other failure is shown with its own detail.
        co_return finish("handshake", false, error,
                         error.find("NODE_PIN_MISMATCH") != std::string::npos
                             ? std::string(summary_pin)
                             : "Handshake/authentication failed: " + error);
    }
    // The trial has served its purpose once authenticated, and nothing else holds this session to
    // close it.
    link::queue_close_frame(***session);
    co_return finish("handshake", true, "authenticated with the supervisor host", summary_ok);
}

// ---- Host ----

Task supervisor_link_host_start(std::reference_wrapper<ShellHandle> shell, std::string name) {
    auto data_dir = resolve_data_dir();
    if (!data_dir) co_return data_dir.failure();
    auto status = co_await link::start_link_host(*data_dir, std::move(name), page_event_sink(shell));
    if (!status) co_return status.failure();
    // Reached only when the host has started; a failed start returns above and the page hears of
    // no change.
    emit_ignoring_failure(shell, state_event, json::Object{{"hosting", true}, {"nodeId", status->node_id}});
    co_return status->to_json();
}

Task supervisor_link_host_stop(std::reference_wrapper<ShellHandle> shell) {
    co_await link::stop_link_host();
    emit_ignoring_failure(shell, state_event, json::Object{{"hosting", false}});
    co_return json::Value();
}

Task supervisor_link_host_status() {
    link::HostStatus status = co_await link::link_host_status();
    co_return status.to_json();
}

Task supervisor_link_host_inbox() {
    std::vector<link::InboxItem> items = co_await link::link_host_inbox();
    json::Array out;
    out.reserve(items.size());
    for (const link::InboxItem& item : items) out.push_back(item.to_json());
    co_return json::Value(std::move(out));
}

// An approved monthly review is stored before it leaves the inbox and before
// the handler hears of the decision: a review that cannot be stored stays
// pending, and the supervisor sees why.
Task supervisor_link_host_decide(std::reference_wrapper<ShellHandle> shell, std::reference_wrapper<AppState> state,
                                 std::string message_id, std::string decision, std::optional<std::string> note) {
    // Worked out first because the decision's text is moved away in the call below, while the
    // callback still needs the answer.
    const bool approves = decision == link::approve_decision;
    bool stored = false;
    // Captures locals by reference, which holds because the call that uses it is awaited within
    // this same coroutine.
    auto keep = [&](const link::InboxItem& item) -> Status {
        // Success with nothing stored: a rejection, or an item of another type, needs no database
        // and must not fail for lack of one.
        if (!approves || item.dtype != "deployment-review") return {};
        auto access = access_database(state.get());
        if (!access) return access.failure();
        if (auto saved = store_approved_review(access->db(), item.from, item.from_name, item.body); !saved)
            return saved.failure();
        stored = true;
        return {};
    };
    auto decided = co_await link::decide_inbox_item(std::move(message_id), std::move(decision), std::move(note), keep);
    if (!decided) co_return decided.failure();
    // Needs both the stored review and a completed decision, since a failed decision has already
    // returned above.
    if (stored) emit_ignoring_failure(shell, linked_changed_event, json::Object{});
    co_return json::Value();
}

// ---- Review artifact ----

// Run on a thread of long work in the window (a long review takes a while to
// set): it reads only its arguments and the clock, and builds its PDF in a
// document and faces of its own, so several may run at once beside anything.

Result<json::Value> supervisor_link_build_report(std::string dtype, std::string title, std::string subtitle,
                                                 std::vector<records::SectionInput> sections) {
    // Read once, so that the PDF and the manifest carry the same time.
    const std::string generated_at = format_rfc3339(system_now());
    reports::ReviewPdfInput pdf{title, subtitle, generated_at, {}};
    pdf.sections.reserve(sections.size());
    // Copied rather than moved, because the same sections are read again for the summary below.
    for (const records::SectionInput& section : sections) {
        reports::ReviewSection copy{section.heading, {}};
        for (const auto& [label, value] : section.rows) copy.rows.push_back({label, value});
        pdf.sections.push_back(std::move(copy));
    }
    auto pdf_base64 = reports::build_review_pdf(pdf);
    if (!pdf_base64) return pdf_base64.failure();

    json::Array summary;
    for (const records::SectionInput& section : sections) {
        json::Array rows;
        // Each row becomes a two-element array, so a label "Calls" with the value "12" reads
        // ["Calls", "12"]. Order and repeated labels survive, which keys of an object would not
        // ensure.
        for (const auto& [label, value] : section.rows) rows.push_back(json::Array{label, value});
        summary.push_back(json::Object{{"heading", section.heading}, {"rows", std::move(rows)}});
    }
    json::Object manifest{{"title", title},
                          {"subtitle", subtitle},
                          {"generatedAt", generated_at},
                          {"sectionCount", static_cast<unsigned long long>(sections.size())}};
    json::Object body{{"summary", std::move(summary)}, {"pdfBase64", std::move(*pdf_base64)}};
    return link::ReportArtifact{std::move(dtype), std::move(manifest), std::move(body)}.to_json_value();
}

}  // namespace

}  // namespace halvern::commands
