// A handler's machine's side of the link: the handshake from a host's URL to
// an authenticated session, the session's reader and writer tasks, remote
// calls over it, and closing it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "link/crypto.hpp"
#include "link/event_sink.hpp"
#include "link/handshake_messages.hpp"
#include "link/identity.hpp"
#include "link/link_task.hpp"
#include "link/message_queue.hpp"
#include "link/session_messages.hpp"
#include "link/websocket.hpp"

namespace halvern::link {

// Each wait of a handshake has its own limit: the connection (name, TCP and
// upgrade), the hello, and the Auth's sending and its answer.
inline constexpr std::chrono::milliseconds link_connect_limit{6000};
inline constexpr std::chrono::milliseconds link_hello_limit{6000};
inline constexpr std::chrono::milliseconds link_auth_reply_limit{6000};

// What a live session allows the host: silence (nothing at all from it, not
// even the pong to our ping half way) for `idle`, and `close` for the
// answer to a close.
struct ClientSessionLimits {
    std::chrono::milliseconds idle{60000};
    std::chrono::milliseconds close{10000};
};

// One remote call waiting for its answer. Touched only on its session's
// strand: the reader fills `response` and wakes the caller, or the session's
// end sets `dropped` and wakes it.
struct PendingCall {
    explicit PendingCall(const boost::asio::any_io_executor& strand) : wake(strand) {}
    std::optional<RpcResponse> response;
    bool dropped = false;
    boost::asio::steady_timer wake;
};

// Request id -> the call waiting for it, and whether the session has ended.
// Its lock is never held with another one, nor across a wait.
struct PendingTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<PendingCall>> calls;
    bool ended = false;
};

// Marks the session ended and wakes every call still waiting. On the
// session's strand.
void end_link_session(PendingTable& pending);

// One authenticated connection to a host; never changed once made. The
// reader and writer end on their own: dropping the session does not stop
// them. The session ends the moment the host's close arrives, the
// connection fails or goes silent, or the writer stops.
struct LinkClientSession {
    std::string node_id;  // from the verified hello: what was pinned
    SessionInfo info;     // as the host sent it
    QueueSender outgoing;
    std::shared_ptr<PendingTable> pending;
    LinkTask reader_task;
    LinkTask writer_task;
    SessionKey session_key;
    boost::asio::any_io_executor strand;  // the connection's socket, tasks and calls

    // False once the session has ended: nothing more can pass over it.
    bool is_live() const;
};

// What a handshake needs of the device: its id and keys, and the trust on
// first use of the node that answers (check_or_pin_node, say).
struct DeviceCredentials {
    std::string id;
    PublicJwk public_jwk;
    SecretKey signing_key;
};
using PinCheck = std::function<Status(const std::string& url, const std::string& node_id)>;

// An open connection with the host's first message.
struct HelloConnection {
    std::shared_ptr<LinkSocket> socket;
    Hello hello;
    boost::asio::any_io_executor strand;  // the socket's
};

// Opens the WebSocket (6 s) and reads the host's Hello (6 s more).
boost::asio::awaitable<Result<HelloConnection>> open_link_socket_and_read_hello(std::string url);

// The hello's node id is its key's, and its signature holds: "node id does
// not match its public key", the key's own error, or "node signature
// invalid".
Status verify_node_hello(const Hello& hello);

// The whole handshake; `identity` may gain the URL's pin (saved before the
// Auth is sent, kept whatever happens next). On success the session's writer
// and reader already run.
boost::asio::awaitable<Result<std::shared_ptr<LinkClientSession>>> connect_and_authenticate(
    std::string url, std::string role, std::string name, std::string badge, std::string unit, LinkIdentity& identity,
    LinkEventSink event_sink, ClientSessionLimits limits = {});
// The same handshake for a caller that keeps the identity elsewhere: the pin
// check runs once, after the hello has been verified and before the Auth.
boost::asio::awaitable<Result<std::shared_ptr<LinkClientSession>>> connect_and_authenticate(
    std::string url, std::string role, std::string name, std::string badge, std::string unit,
    DeviceCredentials device, PinCheck check_pin, LinkEventSink event_sink, ClientSessionLimits limits = {});

// The session's two tasks, run on its strand.
boost::asio::awaitable<void> run_link_client_writer(std::shared_ptr<LinkSocket> socket, QueueReceiver queue);
boost::asio::awaitable<void> run_link_client_reader(std::shared_ptr<LinkSocket> socket, SessionKey session_key,
                                                    LinkEventSink event_sink, std::shared_ptr<PendingTable> pending);

// One remote call: sealed, sent, and answered by the response with its id.
// Fails with "session closed" (the session has ended, before the call or
// while it waited), "rpc timed out" after `limit`, or the sealing's text. An
// answer with `ok` false is an answer.
boost::asio::awaitable<Result<RpcResponse>> call_link_rpc(std::shared_ptr<LinkClientSession> session, std::string kind,
                                                          json::Value payload, std::chrono::milliseconds limit);

// Asks the writer to send the close message after what is queued; nothing
// when the writer has ended.
void queue_close_frame(const LinkClientSession& session);

struct LinkHostPort {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const LinkHostPort&) const = default;
};
// The host and port of a link URL (7071 when none is written), or "bad port
// in url".
Result<LinkHostPort> parse_ws_host_port(std::string_view url);

}  // namespace halvern::link
