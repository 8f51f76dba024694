/*
 * Finds hosts on the local network by UDP broadcast, and answers such searches. A scan sends its
 * probe in two passes to the broadcast targets, then collects replies until its window closes,
 * keeping one node for each sender address. The responder holds the link port and returns the same
 * encoded reply to each datagram that matches the probe, until it is cancelled. Both sides depend
 * on the same probe, port and JSON record, and the scan drops replies without the expected magic.
 */
#include "link/discovery.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "base/log.hpp"
#include "base/text.hpp"
#include "link/handshake_messages.hpp"
#include "link/strand.hpp"

namespace halvern::link {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

// UDP does not resend what is lost, so the scan probes twice with this gap between.
constexpr auto pass_pause = std::chrono::milliseconds(250);
// Keeps the responder from spinning when receiving fails again and again.
constexpr auto responder_retry_pause = std::chrono::milliseconds(50);

// Errors come back as values instead of exceptions, a cancelled wait's included, so each caller
// has to look at the code where it matters.
constexpr auto awaitable_tuple = asio::as_tuple(asio::use_awaitable);

std::string system_text(int error) { return std::system_category().message(error); }

}  // namespace

// ---- DiscoveryReply ----

std::string DiscoveryReply::to_json() const {
    std::string out;
    wire::ObjectWriter(out)
        .text("magic", magic)
        .text("nodeId", node_id)
        .number("wsPort", ws_port)
        .text("serverId", server_id)
        .text("name", name)
        .close();
    return out;
}

wire::Read<DiscoveryReply> DiscoveryReply::from_json(json::Reader& reader) {
    // The callback's index is a position in this table, and texts below runs parallel to it. Its
    // null stands at wsPort, index 2, which the callback handles before it would use the pointer;
    // reordering the members means changing all three places.
    static constexpr wire::Member members[] = {{"magic"}, {"nodeId"}, {"wsPort"}, {"serverId"}, {"name"}};
    DiscoveryReply m;
    std::string* texts[] = {&m.magic, &m.node_id, nullptr, &m.server_id, &m.name};
    auto read = wire::read_record(reader, "struct DiscoveryReply", members,
                                  [&](std::size_t index, json::Reader& r) -> wire::Read<void> {
                                      if (index == 2) {
                                          auto port = wire::read_u16(r);
                                          if (!port) return port.failure();
                                          m.ws_port = *port;
                                          return {};
                                      }
                                      auto text = wire::read_text(r);
                                      if (!text) return text.failure();
                                      *texts[index] = std::move(*text);
                                      return {};
                                  });
    if (!read) return read.failure();
    return m;
}

Result<DiscoveryReply> DiscoveryReply::from_bytes(std::string_view bytes) {
    return wire::read_whole<DiscoveryReply>(bytes, DiscoveryReply::from_json);
}

// ---- Targets ----

std::vector<std::uint32_t> broadcast_targets(const Result<std::vector<InterfaceAddress>>& interfaces) {
    // The limited broadcast address comes first and is always there, so a scan still has a target
    // when the interfaces cannot be listed.
    std::vector<std::uint32_t> targets{0xFFFFFFFFu};
    if (!interfaces) return targets;
    for (const InterfaceAddress& entry : *interfaces) {
        // Addresses are in host byte order, so the top byte is the first number of the dotted
        // form; 127 is loopback.
        if ((entry.address >> 24) == 127) continue;
        const std::uint32_t directed = entry.address | ~entry.netmask;
        if (std::find(targets.begin(), targets.end(), directed) == targets.end()) targets.push_back(directed);
    }
    return targets;
}

std::vector<std::uint32_t> list_broadcast_addresses() { return broadcast_targets(list_interface_addresses()); }

// ---- The scan ----

namespace {

// Only a failure to set up the socket fails the scan. Once it is listening, a receive error merely
// ends it early, with the nodes found so far.
asio::awaitable<Result<std::vector<DiscoveredNode>>> scan(std::chrono::nanoseconds window) {
    udp::socket socket(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    // Port 0 lets the system choose a free one; replies come back to it because the probes leave
    // from this socket.
    if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
    if (ec) co_return fail("udp bind failed: " + ec.message());
    // Without this option the system refuses to send to a broadcast address.
    socket.set_option(asio::socket_base::broadcast(true), ec);
    if (ec) co_return fail("enable broadcast failed: " + ec.message());

    const std::vector<std::uint32_t> targets = list_broadcast_addresses();
    asio::steady_timer timer(socket.get_executor());
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t target : targets) {
            // A target that cannot be reached is skipped.
            co_await socket.async_send_to(asio::buffer(discovery_probe.data(), discovery_probe.size()),
                                          udp::endpoint(asio::ip::address_v4(target), link_port), awaitable_tuple);
        }
        if (pass == 0) {
            timer.expires_after(pass_pause);
            co_await timer.async_wait(awaitable_tuple);
        }
    }

    // The window starts after both passes, so a scan lasts at least the pause longer than it.
    // Replies that arrive during the passes wait in the socket's buffer and are read first.
    const auto deadline = std::chrono::steady_clock::now() + window;
    std::vector<char> buffer(discovery_buffer_size);
    std::map<std::string, DiscoveredNode> found;  // by ip text, byte order
    for (;;) {
        // Checked on each round, so a steady stream of datagrams cannot hold the scan open past
        // its deadline.
        if (std::chrono::steady_clock::now() >= deadline) break;
        timer.expires_at(deadline);
        // Whichever wait ends first cancels the other. Index 0 is the socket and 1 the timer; a
        // failed socket wait also counts as an end, hence the check of its error code below.
        auto ready = co_await (socket.async_wait(udp::socket::wait_read, awaitable_tuple) ||
                               timer.async_wait(awaitable_tuple));
        if (ready.index() == 1) break;  // the window has passed
        if (std::get<0>(std::get<0>(ready))) break;

        // Read natively to learn a datagram's true length: one that does not
        // fit the buffer is a receive error, as the scan treats every other.
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        // MSG_TRUNC returns the datagram's full length even when the buffer holds less.
        // MSG_DONTWAIT keeps the thread from blocking if the socket was reported ready but has
        // nothing to read.
        const ssize_t length = ::recvfrom(socket.native_handle(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &from_length);
        if (length < 0) {
            // Nothing was read after all: wait again, still against the same deadline.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            break;
        }
        // This ends the whole scan, not just this datagram.
        if (static_cast<std::size_t>(length) > buffer.size()) break;
        if (from.sin_family != AF_INET) continue;

        auto reply = DiscoveryReply::from_bytes(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        if (!reply || reply->magic != discovery_magic) continue;
        DiscoveredNode node;
        node.ip = ipv4_text(ntohl(from.sin_addr.s_addr));
        node.url = "ws://" + node.ip + ":" + std::to_string(reply->ws_port);
        node.node_id = std::move(reply->node_id);
        node.name = peer_text(reply->name);
        // A host may answer both passes and several targets, so repeats are normal. Passing
        // node.ip beside the moved node works because the map copies the key before it builds the
        // value.
        found.try_emplace(node.ip, std::move(node));  // the first reply from an address wins
    }

    std::vector<DiscoveredNode> nodes;
    nodes.reserve(found.size());
    for (auto& [ip, node] : found) nodes.push_back(std::move(node));
    co_return nodes;
}

}  // namespace

asio::awaitable<Result<std::vector<DiscoveredNode>>> discover_supervisors(std::chrono::nanoseconds window) {
    // The socket's wait and the timer's wait run side by side, so the scan gets a strand of its
    // own to keep their handlers from running at once on different threads.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await detail::run_on_strand<Result<std::vector<DiscoveredNode>>>(strand, scan(window));
}

// ---- The responder ----

namespace {

// The responder's socket, made step by step so that each failing step is
// named: address reuse before the bind, then broadcast, non-blocking mode,
// and the hand-over to the run time. The descriptor is closed on failure.
Result<udp::socket> open_responder_socket(const asio::any_io_executor& executor) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket create failed: " + system_text(errno));
    // Closes the descriptor on each early return below, until it is disarmed at the end.
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } owned{fd};
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return fail("set_reuse_address failed: " + system_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(link_port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("udp bind :" + std::to_string(link_port) + " failed: " + system_text(errno));
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return fail("enable broadcast failed: " + system_text(errno));
    // The present flags are read first so that setting the new one does not clear them.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("set_nonblocking failed: " + system_text(errno));
    udp::socket socket(executor);
    boost::system::error_code ec;
    socket.assign(udp::v4(), fd, ec);
    if (ec) return fail("register with the async runtime failed: " + ec.message());
    // The asio socket owns the descriptor from here. Left armed, the guard would close it under
    // that socket; disarmed before assign succeeded, a failure would leak it.
    owned.fd = -1;
    return socket;
}

bool cancelled(asio::cancellation_state state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

// A socket that cannot be set up is logged and ends the responder quietly, with no error to the
// caller.
asio::awaitable<void> run_discovery_responder(DiscoveryReply reply) {
    auto socket = open_responder_socket(co_await asio::this_coro::executor);
    if (!socket) {
        log_line("supervisor-link host: UDP responder stopped: ", socket.error());
        co_return;
    }
    // Encoded once, as the reply does not change while the responder runs.
    const std::string encoded = reply.to_json();
    std::vector<char> buffer(discovery_buffer_size);
    asio::steady_timer pause(socket->get_executor());
    for (;;) {
        udp::endpoint from;
        auto [ec, length] = co_await socket->async_receive_from(asio::buffer(buffer), from, awaitable_tuple);
        // Looked at before the error code: a cancelled receive also reports an error, and would
        // otherwise be taken for a failure to retry.
        if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
        if (ec) {
            pause.expires_after(responder_retry_pause);
            co_await pause.async_wait(awaitable_tuple);
            if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
            continue;
        }
        // Space around the probe is allowed, so one sent with a trailing newline is still
        // answered. Other datagrams get no reply.
        if (trim_unicode_space(std::string_view(buffer.data(), length)) != discovery_probe) continue;
        // The result is ignored: a reply that cannot be sent concerns only that asker, and the
        // loop goes on to the next.
        co_await socket->async_send_to(asio::buffer(encoded), from, awaitable_tuple);
        if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
    }
}

}  // namespace halvern::link
