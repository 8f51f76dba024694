/*
 * Wraps a Beast websocket stream over TCP for both ends of a link. The connecting end uses
 * connect, which splits the URL, resolves the host, connects and upgrades; the accepting end
 * passes its TCP socket to adopt and then awaits accept. Reading afterwards goes through
 * read_in_place, which combines Beast's error with two flags set by the control callback to choose
 * the kind of message reported. Its text and fault views point into Impl and last only until the
 * next read starts.
 */
#include "link/websocket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <charconv>
#include <functional>
#include <utility>

#include "link/name_lookup.hpp"

namespace halvern::link {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

// Makes an awaited operation return its error code in a tuple instead of throwing, which is why
// the calls below unpack `[ec]` or `[ec, length]`.
constexpr auto awaitable_tuple = asio::as_tuple(asio::use_awaitable);

// Whole messages are written as one frame: the peer reassembles either way,
// and a large review goes out in few writes.
constexpr std::size_t write_buffer_bytes = 64 * 1024;

struct UrlParts {
    std::string host;         // for the resolver: brackets of an IPv6 address removed
    std::string host_header;  // as written, with the port when one was written
    std::string port;
    std::string target;
};

Result<UrlParts> split_url(std::string_view url) {
    constexpr std::string_view scheme = "ws://";
    if (url.substr(0, scheme.size()) != scheme) return fail("URL scheme not supported (ws:// expected)");
    std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    UrlParts parts;
    parts.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // With no slash the count is npos, and substr then takes all that is left.
    std::string_view authority = rest.substr(0, slash);
    parts.host_header = std::string(authority);
    std::string_view host = authority;
    std::string_view port = "80";
    // Brackets are tried first because an IPv6 address has colons of its own: splitting "[::1]" at
    // its last colon would give host "[:" and port "1]".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail("invalid IPv6 address in URL");
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("invalid URL authority");
            port = after.substr(1);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return fail("empty host in URL");
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is no digit, so the `end` test is what refuses
    // "80a". A number too large for `value` comes back as an error, and 65536 fails the range
    // test.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535)
        return fail("invalid port in URL");
    parts.host = std::string(host);
    parts.port = std::string(port);
    return parts;
}

}  // namespace

// Lives behind a pointer and must not move: the control callback installed by configure captures
// `this`.
struct LinkSocket::Impl {
    explicit Impl(tcp::socket socket) : ws(std::move(socket)) { configure(); }
    explicit Impl(const asio::any_io_executor& executor) : ws(executor) { configure(); }

    void configure() {
        ws.auto_fragment(false);
        ws.write_buffer_bytes(write_buffer_bytes);
        // Beast runs this callback only while a read is in progress, so control frames go
        // unnoticed when nobody is reading.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::close) {
                // The callback is taken out before it is called, so it runs at most once for each
                // on_peer_close. It runs whether or not control frames are being reported.
                if (auto callback = std::exchange(peer_closed, nullptr)) callback();
                if (!report_control) return;
                // Set before the connection is ended, so that the read, which then fails with some
                // socket error, is still reported as a close.
                close_seen = true;
                // The closing handshake would wait, with no limit of its own,
                // for the peer to end the connection: a peer that sent its
                // close and keeps the connection would hold the read. It ends
                // here and now instead.
                boost::system::error_code ignored;
                beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
                beast::get_lowest_layer(ws).socket().close(ignored);
                return;
            }
            if (!report_control) return;
            // read_in_place looks at this flag before the error, so the timeout forced below comes
            // out as `control` and not as `timed_out`.
            control_seen = true;
            // Ends the read in progress: whatever it does next fails at once.
            beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(0));
        });
    }

    // Requests and answers are whole messages: none should wait for the
    // peer's acknowledgement of the one before.
    void no_delay() {
        // A failure to set the option costs only speed, so it does not end the connection.
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);
    }

    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::string fault;  // the last read's fault, which read_in_place views
    bool report_control = false;
    // Both flags stay set until report_control_frames is called; until then each further read
    // reports the same kind again.
    bool control_seen = false;
    bool close_seen = false;
    std::function<void()> peer_closed;
};

LinkSocket::LinkSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LinkSocket::~LinkSocket() = default;

asio::awaitable<Result<std::shared_ptr<LinkSocket>>> LinkSocket::connect(std::string url,
                                                                         std::chrono::milliseconds limit) {
    auto parts = split_url(url);
    if (!parts) co_return fail("ws upgrade failed: " + parts.error());
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<LinkSocket> socket(new LinkSocket(std::make_unique<Impl>(executor)));
    auto& ws = socket->impl_->ws;
    auto& tcp_layer = beast::get_lowest_layer(ws);

    // The deadline starts before the lookup, so all steps share it: with a limit of 5 seconds and
    // a lookup of 2, connecting and upgrading have 3 left.
    tcp_layer.expires_after(limit);
    auto resolved = co_await look_up_within(parts->host, parts->port, limit);
    if (resolved.timed_out) co_return fail("ws connect timed out");
    if (!resolved.error.empty()) co_return fail("ws upgrade failed: " + resolved.error);
    const auto& endpoints = resolved.endpoints;
    auto [connect_error, endpoint] = co_await tcp_layer.async_connect(endpoints, awaitable_tuple);
    if (connect_error == beast::error::timeout) co_return fail("ws connect timed out");
    if (connect_error) co_return fail("ws upgrade failed: " + connect_error.message());
    // Only possible now, since the option needs an open socket.
    socket->impl_->no_delay();
    auto [handshake_error] = co_await ws.async_handshake(parts->host_header, parts->target, awaitable_tuple);
    if (handshake_error == beast::error::timeout) co_return fail("ws connect timed out");
    if (handshake_error) co_return fail("ws upgrade failed: " + handshake_error.message());
    // The deadline would otherwise stay armed and end a later read or write.
    tcp_layer.expires_never();
    ws.text(true);
    co_return socket;
}

// Does not talk to the peer yet; accept has to be awaited before messages can pass.
std::shared_ptr<LinkSocket> LinkSocket::adopt(tcp::socket socket) {
    std::shared_ptr<LinkSocket> adopted(new LinkSocket(std::make_unique<Impl>(std::move(socket))));
    adopted->impl_->no_delay();
    return adopted;
}

// Sets no deadline of its own: a limit on the upgrade has to be set beforehand through
// expire_after or set_session_limits.
asio::awaitable<Status> LinkSocket::accept() {
    auto [ec] = co_await impl_->ws.async_accept(awaitable_tuple);
    if (ec == beast::error::timeout) co_return fail("timed out");
    if (ec) co_return fail(ec.message());
    impl_->ws.text(true);
    co_return Status{};
}

void LinkSocket::expire_after(std::chrono::steady_clock::duration limit) {
    beast::get_lowest_layer(impl_->ws).expires_after(limit);
}

void LinkSocket::never_expire() { beast::get_lowest_layer(impl_->ws).expires_never(); }

void LinkSocket::set_read_limit(std::size_t bytes) { impl_->ws.read_message_max(bytes); }

void LinkSocket::set_session_limits(std::chrono::steady_clock::duration idle,
                                    std::chrono::steady_clock::duration close) {
    websocket::stream_base::timeout settings{};
    // Beast uses this one setting for the closing handshake as well, which is how the `close`
    // limit takes effect.
    settings.handshake_timeout = std::chrono::duration_cast<websocket::stream_base::duration>(close);
    settings.idle_timeout = std::chrono::duration_cast<websocket::stream_base::duration>(idle);
    // Beast pings after half the idle time, so with an idle limit of 60 seconds a quiet peer that
    // still answers is not dropped.
    settings.keep_alive_pings = true;
    impl_->ws.set_option(settings);
}

void LinkSocket::report_control_frames(bool on) {
    impl_->report_control = on;
    impl_->control_seen = false;
    impl_->close_seen = false;
}

void LinkSocket::on_peer_close(std::function<void()> callback) { impl_->peer_closed = std::move(callback); }


// Copies the text out, so unlike read_in_place the result outlives the next read.
asio::awaitable<ReceivedMessage> LinkSocket::read() {
    ReceivedInPlace message = co_await read_in_place();
    co_return ReceivedMessage{message.kind, std::string(message.text)};
}

asio::awaitable<ReceivedInPlace> LinkSocket::read_in_place() {
    auto& impl = *impl_;
    impl.buffer.clear();
    impl.fault.clear();
    auto [ec, length] = co_await impl.ws.async_read(impl.buffer, awaitable_tuple);
    using Kind = ReceivedMessage::Kind;
    // The flags come before `ec` because the control callback ends the read itself, and the error
    // left behind would name the wrong cause.
    if (impl.close_seen) co_return ReceivedInPlace{Kind::close, {}};
    if (impl.control_seen) co_return ReceivedInPlace{Kind::control, {}};
    if (!ec) {
        if (!impl.ws.got_text()) co_return ReceivedInPlace{Kind::binary, {}};
        const auto bytes = impl.buffer.data();
        co_return ReceivedInPlace{Kind::text, std::string_view(static_cast<const char*>(bytes.data()), bytes.size())};
    }
    if (ec == websocket::error::closed) co_return ReceivedInPlace{Kind::close, {}};
    if (ec == beast::error::timeout) co_return ReceivedInPlace{Kind::timed_out, {}};
    if (ec == websocket::error::message_too_big) co_return ReceivedInPlace{Kind::too_big, {}};
    // The connection ended without a closing handshake, either at the peer or through drop, which
    // aborts a pending read.
    if (ec == asio::error::eof || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
        ec == asio::error::not_connected)
        co_return ReceivedInPlace{Kind::ended, {}};
    // Kept in Impl because the result holds only a view; a view of the temporary message would
    // dangle.
    impl.fault = ec.message();
    co_return ReceivedInPlace{Kind::failed, impl.fault};
}

// The text is not copied here, so the caller keeps its characters alive and unchanged until the
// await returns.
asio::awaitable<Status> LinkSocket::write_text(std::string_view text) {
    auto [ec, written] = co_await impl_->ws.async_write(asio::buffer(text.data(), text.size()), awaitable_tuple);
    if (ec) co_return fail(ec.message());
    co_return Status{};
}

asio::awaitable<Status> LinkSocket::close() {
    auto [ec] = co_await impl_->ws.async_close(websocket::close_reason(websocket::close_code::none), awaitable_tuple);
    if (ec) co_return fail(ec.message());
    co_return Status{};
}

asio::awaitable<Status> LinkSocket::ping() {
    auto [ec] = co_await impl_->ws.async_ping({}, awaitable_tuple);
    if (ec) co_return fail(ec.message());
    co_return Status{};
}

// Ends the connection without a close frame. Errors are ignored, as the socket may already be
// closed.
void LinkSocket::drop() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
}

}  // namespace halvern::link
