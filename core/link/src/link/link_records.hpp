// What the link commands answer the page: plain records written as JSON
// objects, members in declared order, absent texts as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace halvern::link {

// The client side's state.
struct LinkStatus {
    bool connected = false;
    std::optional<std::string> node_id;    // "nodeId": the live session's host
    std::optional<std::string> device_id;  // "deviceId": once the identity is loaded

    json::Value to_json_value() const;
};

// One step of the connection diagnostics: "resolve", "tcp", "ws-hello" or
// "handshake".
struct DiagLayer {
    std::string step;
    bool ok = false;
    std::string detail;

    json::Value to_json_value() const;
};

struct DiagReport {
    std::optional<std::string> target;  // the address checked
    std::vector<DiagLayer> layers;      // in the order they ran
    std::string summary;

    json::Value to_json_value() const;
};

// A document ready to be pushed.
struct ReportArtifact {
    std::string dtype;
    json::Value manifest;
    json::Value body;

    json::Value to_json_value() const;
};

// One pushed document waiting in the host's inbox.
struct InboxItem {
    std::string message_id;  // "messageId"
    std::string from;        // the pushing device's id
    std::string from_name;   // "fromName"
    std::string dtype;
    json::Value manifest;
    json::Value body;
    std::string received_at;  // "receivedAt", RFC 3339

    json::Value to_json() const;
};

// The host side's state.
struct HostStatus {
    bool running = false;
    std::optional<std::string> node_id;  // "nodeId"
    std::optional<std::string> name;
    std::uint64_t pending_count = 0;      // "pendingCount"
    std::uint64_t connected_senders = 0;  // "connectedSenders"

    json::Value to_json() const;
};

// One host found by discovery.
struct DiscoveredNode {
    std::string url;  // "ws://<ip>:<wsPort>"
    std::string node_id;  // "nodeId"
    std::string name;
    std::string ip;

    json::Value to_json() const;
};

// The keys a record that a link command answers with is written with, by
// the record's name ("LinkStatus", "PushAck", ...): what the exported command
// table tells the page. Unknown names have none.
std::optional<std::vector<std::string>> link_record_keys(std::string_view name);

}  // namespace halvern::link
