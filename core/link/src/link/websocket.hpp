// The socket that carries a link connection: a WebSocket over TCP, client or
// server side. The rest of the link sees only these few operations; the
// WebSocket library stays inside websocket.cpp.
//
// One socket belongs to one strand: every operation must be awaited on the
// executor it was made with, and at most one read and one write (or close)
// may be outstanding at a time.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace halvern::link {

// What one read gave.
struct ReceivedMessage {
    enum class Kind {
        text,       // a text message; `text` holds it
        binary,     // a binary message (its bytes are dropped)
        control,    // a ping or pong, while control frames are reported
        close,      // the peer's close message (already answered)
        ended,      // the connection had ended
        timed_out,  // the socket's deadline passed
        too_big,    // a message beyond the read limit (the peer is told)
        failed,     // any other fault; `text` holds its description
    };
    Kind kind = Kind::failed;
    std::string text;
};

// What read_in_place gave: the kinds of ReceivedMessage; `text` views a text
// message in the socket's own buffer, or a fault's description, until the
// next read.
struct ReceivedInPlace {
    ReceivedMessage::Kind kind = ReceivedMessage::Kind::failed;
    std::string_view text;
};

class LinkSocket {
public:
    ~LinkSocket();
    LinkSocket(const LinkSocket&) = delete;
    LinkSocket& operator=(const LinkSocket&) = delete;

    // Client: resolves, connects and performs the opening handshake for a
    // "ws://host[:port][/path]" URL (port 80 when none is written), all
    // within `limit`, the name's resolution included. Fails with "ws connect
    // timed out", or "ws upgrade failed: " and the fault. Made on the
    // awaiting coroutine's executor.
    static boost::asio::awaitable<Result<std::shared_ptr<LinkSocket>>> connect(std::string url,
                                                                               std::chrono::milliseconds limit);
    // Server: a freshly accepted TCP connection, before the opening handshake.
    static std::shared_ptr<LinkSocket> adopt(boost::asio::ip::tcp::socket socket);
    // The server side of the opening handshake; any request path. Fails with
    // the fault's description ("timed out" when the deadline passed).
    boost::asio::awaitable<Status> accept();

    // A deadline for every operation from now on, until cleared; when it
    // passes the connection is closed and the operation in progress fails.
    void expire_after(std::chrono::steady_clock::duration limit);
    void never_expire();
    // The largest message a read accepts.
    void set_read_limit(std::size_t bytes);
    // The limits of an open session: when nothing at all has come from the
    // peer for `idle` (a ping is sent half way, and its pong counts) the
    // connection is closed and the read in progress ends as `timed_out`;
    // a close, ours or the peer's, waits at most `close` for the other side.
    void set_session_limits(std::chrono::steady_clock::duration idle, std::chrono::steady_clock::duration close);
    // While on, a ping, pong or close message ends the read in progress at
    // once as `control` or `close` (the connection is then unusable): a
    // handshake expects a text message and nothing else, and does not wait
    // for a peer that sent its close to end the connection.
    void report_control_frames(bool on);
    // Called (on the socket's strand) the moment the peer's close message
    // arrives, before the read that took it ends: the session is over even
    // while the closing handshake still runs.
    void on_peer_close(std::function<void()> callback);

    boost::asio::awaitable<ReceivedMessage> read();
    // The same read without copying the message out, for loops that are done
    // with each message before they read the next: a review of megabytes is
    // read where it arrived.
    boost::asio::awaitable<ReceivedInPlace> read_in_place();
    // Fails with the fault's description.
    boost::asio::awaitable<Status> write_text(std::string_view text);
    // The close message with no status code and no reason; completes when
    // the peer has answered it (or the attempt failed).
    boost::asio::awaitable<Status> close();
    // A ping with no payload (the peer's layer answers it).
    boost::asio::awaitable<Status> ping();
    // Closes the TCP connection at once, without a close message.
    void drop();

    struct Impl;

private:
    explicit LinkSocket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace halvern::link
