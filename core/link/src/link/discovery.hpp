// Finding the supervisors' hosts on the local IPv4 network: the client's
// broadcast scan and the host's responder. A reply only says where a host
// is; who it is, the handshake proves.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "link/link_records.hpp"
#include "link/network_interfaces.hpp"
#include "link/wire_json.hpp"

namespace halvern::link {

// Discovery (UDP) and the host's WebSocket service (TCP) share the port.
inline constexpr std::uint16_t link_port = 7071;
inline constexpr std::string_view discovery_probe = "HALVERN_DISCOVER";
inline constexpr std::string_view discovery_magic = "HALVERN_NODE";
// Both sides read each datagram into one buffer of this size.
inline constexpr std::size_t discovery_buffer_size = 2048;
// What the link commands give a scan.
inline constexpr std::chrono::nanoseconds discovery_window = std::chrono::milliseconds(1500);

// A host's answer to the probe.
struct DiscoveryReply {
    std::string magic;
    std::string node_id;        // "nodeId"
    std::uint16_t ws_port = 0;  // "wsPort"
    std::string server_id;      // "serverId": new for every start of hosting
    std::string name;

    bool operator==(const DiscoveryReply&) const = default;
    // Compact, keys in the order above.
    std::string to_json() const;
    // One JSON value (object with all five keys, or an array of the five in
    // order) with only JSON white space around it.
    static Result<DiscoveryReply> from_bytes(std::string_view bytes);
    static wire::Read<DiscoveryReply> from_json(json::Reader& reader);
};

// The scan's targets: 255.255.255.255 first, then the directed broadcast of
// every non-loopback address, first occurrence kept. An interface list
// that could not be read gives the first alone.
std::vector<std::uint32_t> broadcast_targets(const Result<std::vector<InterfaceAddress>>& interfaces);
std::vector<std::uint32_t> list_broadcast_addresses();

// Probes every target twice (250 ms between the passes), then listens for
// `window`, and answers the hosts found, one per sender address, ordered by
// the address text. Fails only when its socket cannot be set up: "udp bind
// failed: " or "enable broadcast failed: " and the system's text.
boost::asio::awaitable<Result<std::vector<DiscoveredNode>>> discover_supervisors(std::chrono::nanoseconds window);

// The host's side: answers every probe on UDP port 7071 with `reply`, to the
// probe's own address and port, until its task is aborted. When its socket
// cannot be set up it logs "supervisor-link host: UDP responder stopped: "
// and the cause, and ends.
boost::asio::awaitable<void> run_discovery_responder(DiscoveryReply reply);

}  // namespace halvern::link
