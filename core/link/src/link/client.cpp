/*
 * Opens the client's side of a link and carries calls over it. The opening connects, reads the
 * host's hello, checks its signature and pinned id, then sends an auth message and turns the reply
 * into a session. From there a writer task drains the outgoing queue, while a reader task opens
 * arriving frames, matches responses to waiting calls by id and hands events to the sink. Calls,
 * reader and writer meet in the PendingTable, guarded by its mutex; once it is marked ended, no
 * further call is taken. Calls and both tasks run on the session's strand.
 */
#include "link/client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>

#include "base/uuid.hpp"
#include "link/jwk.hpp"
#include "link/replay_window.hpp"
#include "link/socket_writer.hpp"
#include "link/strand.hpp"

namespace halvern::link {

namespace asio = boost::asio;
using Kind = ReceivedMessage::Kind;

namespace {

// What a handshake read says when it gets no text message.
struct ReadTexts {
    std::string_view timed_out;
    std::string_view ended;
    std::string_view not_text;
};
constexpr ReadTexts hello_read{"no hello (timeout)", "stream closed before hello", "expected text hello frame"};
constexpr ReadTexts auth_reply_read{"no auth reply (timeout)", "stream closed during auth", "expected text auth reply"};

// The next message, which must be text and come within `limit`.
asio::awaitable<Result<std::string>> read_text_within(LinkSocket& socket, std::chrono::milliseconds limit,
                                                      const ReadTexts& texts) {
    socket.expire_after(limit);
    // With control frames reported, one that arrives in place of the expected message ends the
    // read with the not_text error. Both settings are put back before the result is looked at, so
    // no outcome leaves them behind.
    socket.report_control_frames(true);
    ReceivedMessage message = co_await socket.read();
    socket.never_expire();
    socket.report_control_frames(false);
    switch (message.kind) {
        case Kind::text: co_return std::move(message.text);
        case Kind::timed_out: co_return fail(std::string(texts.timed_out));
        case Kind::ended: co_return fail(std::string(texts.ended));
        case Kind::failed: co_return fail("ws read failed: " + message.text);
        case Kind::too_big: co_return fail(std::string("ws read failed: message larger than the read limit"));
        case Kind::binary:
        case Kind::control:
        case Kind::close: break;
    }
    co_return fail(std::string(texts.not_text));
}

// The steps of the opening before the hello is checked, on the strand that
// will own the socket.
asio::awaitable<Result<HelloConnection>> open_and_read_hello(std::string url) {
    auto strand = co_await asio::this_coro::executor;
    auto connected = co_await LinkSocket::connect(std::move(url), link_connect_limit);
    if (!connected) co_return connected.failure();
    std::shared_ptr<LinkSocket> socket = std::move(*connected);

    auto message = co_await read_text_within(*socket, link_hello_limit, hello_read);
    if (!message) co_return message.failure();
    auto hello = Hello::from_text(*message);
    if (!hello) co_return fail("bad hello json: " + hello.error());
    if (hello->t != hello_type) co_return fail("expected hello, got " + peer_text(hello->t));
    co_return HelloConnection{std::move(socket), std::move(*hello), strand};
}

// Held by value, because the handshake runs as a coroutine that suspends many times and must not
// depend on its caller's strings.
struct Handshake {
    std::string url, role, name, badge, unit;
    DeviceCredentials device;
    PinCheck check_pin;
    LinkEventSink event_sink;
    ClientSessionLimits limits;
};

// The writer, and the session's end once it stops: nothing sent after that
// could reach the host.
asio::awaitable<void> write_then_end(std::shared_ptr<LinkSocket> socket, QueueReceiver queue,
                                     std::shared_ptr<PendingTable> pending) {
    co_await run_link_client_writer(std::move(socket), std::move(queue));
    // Calls still waiting for a response are woken here instead of running into their time limits.
    end_link_session(*pending);
}

asio::awaitable<Result<std::shared_ptr<LinkClientSession>>> authenticate(Handshake h) {
    auto strand = co_await asio::this_coro::executor;
    // The url is copied, not moved, since the pin check below needs it again.
    auto opened = co_await open_and_read_hello(h.url);
    if (!opened) co_return opened.failure();
    std::shared_ptr<LinkSocket> socket = std::move(opened->socket);
    // Refers into `opened`, which lives in this coroutine's frame until the end; just its socket
    // has been moved out.
    const Hello& hello = opened->hello;
    // Any failure from here on drops the connection without a close message.
    struct DropUnlessKept {
        // A reference to the local pointer, so the tasks below are given copies of `socket`;
        // moving it away would leave the guard nothing to drop.
        std::shared_ptr<LinkSocket>& socket;
        bool keep = false;
        ~DropUnlessKept() {
            if (!keep && socket) socket->drop();
        }
    } guard{socket};

    // The order matters: the hello has to prove that the node id belongs to its key before that id
    // is compared with, or recorded as, the pin for this address.
    if (auto verified = verify_node_hello(hello); !verified) co_return verified.failure();
    if (auto pinned = h.check_pin(h.url, hello.node_id); !pinned) co_return pinned.failure();

    EphemeralKey own = generate_ephemeral_key();
    auto node_ephemeral = public_key_from_jwk(hello.node_eph_jwk);
    if (!node_ephemeral) co_return node_ephemeral.failure();
    // Mixes the fresh key pair, the host's ephemeral key and the challenge, so each connection
    // gets a session key of its own.
    SessionKey session_key = derive_session_key(own.secret, *node_ephemeral, hello.challenge);
    // The signature covers the challenge, both ephemeral keys, the device id and the role, which
    // ties the device's long-term key to this one handshake.
    const std::string sig = sign_text_hex(
        h.device.signing_key,
        device_proof_text(hello.challenge, hello.node_eph_jwk, own.public_jwk, h.device.id, h.role));
    // Name, badge and unit travel sealed under the session key, while the role and device id stand
    // in the auth message itself. The challenge is sealed along with them.
    auto enc = seal_device_identity(session_key, DeviceIdentityPayload{h.name, h.badge, h.unit, hello.challenge});
    if (!enc) co_return enc.failure();

    Auth auth{std::string(auth_type), link_protocol_version, h.role, h.device.id, h.device.public_jwk,
              own.public_jwk,         sig,                   std::move(*enc)};
    const std::string auth_text = auth.to_text();
    // A host that takes no bytes holds the send no longer than it may hold
    // its answer.
    socket->expire_after(link_auth_reply_limit);
    auto sent = co_await socket->write_text(auth_text);
    socket->never_expire();
    if (!sent) co_return fail("send auth failed: " + sent.error());

    // The limit starts anew for the reply, so sending and waiting together may take up to twice
    // link_auth_reply_limit.
    auto reply = co_await read_text_within(*socket, link_auth_reply_limit, auth_reply_read);
    if (!reply) co_return reply.failure();
    auto accepted = read_auth_reply(*reply);
    if (!accepted) co_return accepted.failure();
    // The session info has to open under the key derived above before a session is built.
    auto info = open_session_info(session_key, frame_envelope(*accepted));
    if (!info) co_return info.failure();

    auto session = std::make_shared<LinkClientSession>();
    session->node_id = hello.node_id;
    session->info = std::move(*info);
    session->session_key = session_key;
    session->strand = strand;
    session->pending = std::make_shared<PendingTable>();
    socket->set_session_limits(h.limits.idle, h.limits.close);
    // Captures the table and not the session: the callback and both tasks share the table, so none
    // of them keeps the session object alive.
    socket->on_peer_close([pending = session->pending] { end_link_session(*pending); });
    auto queue = make_message_queue(strand, unbounded_queue);
    session->outgoing = queue.sender;
    session->writer_task =
        spawn_link_task(strand, write_then_end(socket, std::move(queue.receiver), session->pending));
    session->reader_task =
        spawn_link_task(strand, run_link_client_reader(socket, session_key, h.event_sink, session->pending));
    // Set once both tasks are running; from here on they hold the socket, and the guard must leave
    // it open.
    guard.keep = true;
    co_return session;
}

}  // namespace

asio::awaitable<Result<HelloConnection>> open_link_socket_and_read_hello(std::string url) {
    // The strand is made here and the opening runs on it, so the strand returned in
    // HelloConnection is the one the socket was opened on.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await detail::run_on_strand<Result<HelloConnection>>(strand, open_and_read_hello(std::move(url)));
}

// Two checks that need each other: the id must be the one derived from the public key in the
// hello, and that key must have signed the challenge together with the ephemeral key. Otherwise a
// valid signature could come with an id belonging to another key.
Status verify_node_hello(const Hello& hello) {
    if (key_id_from_jwk(hello.node_pub_jwk, node_kind) != hello.node_id)
        return fail("node id does not match its public key");
    auto key = public_key_from_jwk(hello.node_pub_jwk);
    if (!key) return key.failure();
    if (!verify_text_signature(*key, node_proof_text(hello.challenge, hello.node_eph_jwk), hello.node_sig))
        return fail("node signature invalid");
    return {};
}

asio::awaitable<Result<std::shared_ptr<LinkClientSession>>> connect_and_authenticate(
    std::string url, std::string role, std::string name, std::string badge, std::string unit, LinkIdentity& identity,
    LinkEventSink event_sink, ClientSessionLimits limits) {
    DeviceCredentials device{identity.id, identity.public_jwk, identity.signing_key};
    // Holds `identity` by reference, so the caller must keep it alive until this coroutine has
    // finished. The credentials are copied.
    PinCheck check_pin = [&identity](const std::string& address, const std::string& node_id) {
        return check_or_pin_node(identity, address, node_id);
    };
    co_return co_await connect_and_authenticate(std::move(url), std::move(role), std::move(name), std::move(badge),
                                                std::move(unit), std::move(device), std::move(check_pin),
                                                std::move(event_sink), limits);
}

asio::awaitable<Result<std::shared_ptr<LinkClientSession>>> connect_and_authenticate(
    std::string url, std::string role, std::string name, std::string badge, std::string unit,
    DeviceCredentials device, PinCheck check_pin, LinkEventSink event_sink, ClientSessionLimits limits) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    Handshake handshake{std::move(url),    std::move(role),      std::move(name),       std::move(badge),
                        std::move(unit),   std::move(device),    std::move(check_pin),  std::move(event_sink),
                        limits};
    co_return co_await detail::run_on_strand<Result<std::shared_ptr<LinkClientSession>>>(
        strand, authenticate(std::move(handshake)));
}

// Ends the session for all waiting calls, and may run more than once: the reader, the writer and
// the peer's close each call it, and a later run finds the table empty.
void end_link_session(PendingTable& pending) {
    std::map<std::string, std::shared_ptr<PendingCall>> waiting;
    {
        std::lock_guard lock(pending.mutex);
        pending.ended = true;
        // Marking the end and emptying the table under one lock leaves no gap: a call is either in
        // the swapped map and woken below, or sees `ended` and refuses to start.
        waiting.swap(pending.calls);
    }
    for (auto& [id, call] : waiting) {
        // Set before the wake-up, because the woken call tells a closed session from a timeout by
        // this flag.
        call->dropped = true;
        call->wake.cancel();
    }
}

bool LinkClientSession::is_live() const {
    std::lock_guard lock(pending->mutex);
    return !pending->ended;
}

asio::awaitable<void> run_link_client_writer(std::shared_ptr<LinkSocket> socket, QueueReceiver queue) {
    co_await detail::run_socket_writer(std::move(socket), std::move(queue));
}

asio::awaitable<void> run_link_client_reader(std::shared_ptr<LinkSocket> socket, SessionKey session_key,
                                             LinkEventSink event_sink, std::shared_ptr<PendingTable> pending) {
    // However the reader stops, the session is over.
    struct EndOnExit {
        PendingTable& pending;
        // Being a destructor, this also runs when the coroutine is left by an exception or
        // destroyed while suspended.
        ~EndOnExit() { end_link_session(pending); }
    } end_on_exit{*pending};
    ReplayWindow accepted;
    for (;;) {
        ReceivedInPlace message = co_await socket->read_in_place();
        if (message.kind == Kind::binary || message.kind == Kind::control) continue;
        // What is left ends the reader: a close, the end of the stream, a timeout, a failure or an
        // oversized message. A text that does not parse or open is skipped instead.
        if (message.kind != Kind::text) co_return;
        auto frame = ReceivedFrame::from_text(message.text);
        if (!frame) continue;
        // A copy of a frame already taken is dropped like any frame that
        // does not open.
        if (accepted.seen(frame->iv())) continue;
        if (frame->t() == rpc_response_frame_type) {
            auto response = open_rpc_response(session_key, frame->envelope());
            if (!response) continue;
            // Remembered after the frame has opened, so that one which fails to open cannot use up
            // the iv of a genuine frame.
            accepted.remember(frame->iv());
            std::shared_ptr<PendingCall> call;
            {
                std::lock_guard lock(pending->mutex);
                auto found = pending->calls.find(response->id);
                // No entry means the call timed out and withdrew, or the id was never asked for;
                // the response is dropped.
                if (found == pending->calls.end()) continue;
                call = std::move(found->second);
                pending->calls.erase(found);
            }
            // The response is stored before the timer is cancelled, as the woken call looks for it
            // first.
            call->response = std::move(*response);
            call->wake.cancel();
        } else if (frame->t() == event_frame_type) {
            auto event = open_app_event(session_key, frame->envelope());
            if (!event) continue;
            accepted.remember(frame->iv());
            emit_link_event(event_sink, *event);
        }
    }
}

namespace {

asio::awaitable<Result<RpcResponse>> remote_call(std::shared_ptr<LinkClientSession> session, std::string kind,
                                                 json::Value payload, std::chrono::milliseconds limit) {
    const std::string id = new_uuid_v4();
    auto call = std::make_shared<PendingCall>(session->strand);
    // Removes the entry if it is still this call's own. The reader or end_link_session may have
    // taken it out already, and then nothing happens.
    auto withdraw = [&] {
        std::lock_guard lock(session->pending->mutex);
        auto found = session->pending->calls.find(id);
        if (found != session->pending->calls.end() && found->second == call) session->pending->calls.erase(found);
    };
    {
        std::lock_guard lock(session->pending->mutex);
        if (session->pending->ended) co_return fail("session closed");
        // Entered before the request is queued, so a quick response finds its call. From here to
        // the wait nothing suspends, so the reader on the same strand cannot cancel the timer
        // before it is being waited on.
        session->pending->calls[id] = call;
    }
    // Sealed straight into the frame's text: a pushed review is written once
    // as JSON and once as the frame, and moved from there to the writer.
    std::string request_text;
    RpcRequest{id, std::move(kind), std::move(payload)}.to_json(request_text);
    auto frame_text = sealed_frame_text(rpc_frame_type, session->session_key, request_text);
    // This frame lives until the response comes, so the buffer is given up now instead of being
    // held through the wait.
    request_text = std::string();
    if (!frame_text) {
        withdraw();
        co_return frame_text.failure();
    }
    if (session->outgoing.put(OutgoingMessage::text_message(std::move(*frame_text))) != PutResult::queued) {
        withdraw();
        co_return fail("session closed");
    }
    call->wake.expires_after(limit);
    co_await call->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    // Cancelling and expiring both end the wait, so the fields decide which it was. The response
    // is looked at first: one that arrives just as the limit runs out still counts.
    if (call->response) co_return std::move(*call->response);
    if (call->dropped) co_return fail("session closed");
    withdraw();
    co_return fail("rpc timed out");
}

}  // namespace

asio::awaitable<Result<RpcResponse>> call_link_rpc(std::shared_ptr<LinkClientSession> session, std::string kind,
                                                   json::Value payload, std::chrono::milliseconds limit) {
    // Copied out first, because the session is moved within the same call expression that needs
    // the strand.
    auto strand = session->strand;
    co_return co_await detail::run_on_strand<Result<RpcResponse>>(
        strand, remote_call(std::move(session), std::move(kind), std::move(payload), limit));
}

// The result is ignored: a queue that takes no more messages has no writer left to send the close.
void queue_close_frame(const LinkClientSession& session) { (void)session.outgoing.put(OutgoingMessage::close_message()); }

Result<LinkHostPort> parse_ws_host_port(std::string_view url) {
    if (url.substr(0, 5) == "ws://")
        url.remove_prefix(5);
    else if (url.substr(0, 6) == "wss://")
        url.remove_prefix(6);
    url = url.substr(0, url.find('/'));
    const std::size_t colon = url.rfind(':');
    if (colon == std::string_view::npos) return LinkHostPort{std::string(url), 7071};
    std::string_view port = url.substr(colon + 1);
    // from_chars takes no plus sign, so one is stripped: "+80" reads as 80, while "++80" and "-1"
    // are refused.
    if (!port.empty() && port.front() == '+') port.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // An empty port, trailing characters as in "80x", and 65536 or more are all errors. A number
    // too large for 32 bits is caught through `error`, so the cast below cannot cut anything off.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535)
        return fail("bad port in url");
    return LinkHostPort{std::string(url.substr(0, colon)), static_cast<std::uint16_t>(value)};
}

}  // namespace halvern::link
