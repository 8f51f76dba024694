/*
 * Turns the link's plain records into JSON objects for the page, and lists the keys each record is
 * written with. The writers append every member unconditionally, whatever its value. The key
 * listing depends on that: it writes a default-made record and reads the names back, so there is
 * no second list of keys to keep in step.
 */
#include "link/link_records.hpp"

#include "link/session_messages.hpp"

namespace halvern::link {

json::Value LinkStatus::to_json_value() const {
    json::Object o;
    o.append("connected", connected);
    o.append("nodeId", node_id);
    o.append("deviceId", device_id);
    return o;
}

json::Value DiagLayer::to_json_value() const {
    json::Object o;
    o.append("step", step);
    o.append("ok", ok);
    o.append("detail", detail);
    return o;
}

json::Value DiagReport::to_json_value() const {
    // Layers are written in vector order, which is the order the steps ran; a report without
    // layers still carries an empty array.
    json::Array written;
    written.reserve(layers.size());
    for (const auto& layer : layers) written.push_back(layer.to_json_value());
    json::Object o;
    o.append("target", target);
    o.append("layers", std::move(written));
    o.append("summary", summary);
    return o;
}

json::Value ReportArtifact::to_json_value() const {
    json::Object o;
    o.append("dtype", dtype);
    o.append("manifest", manifest);
    o.append("body", body);
    return o;
}

json::Value InboxItem::to_json() const {
    json::Object o;
    o.append("messageId", message_id);
    o.append("from", from);
    o.append("fromName", from_name);
    o.append("dtype", dtype);
    o.append("manifest", manifest);
    o.append("body", body);
    o.append("receivedAt", received_at);
    return o;
}

json::Value HostStatus::to_json() const {
    json::Object o;
    o.append("running", running);
    o.append("nodeId", node_id);
    o.append("name", name);
    o.append("pendingCount", pending_count);
    o.append("connectedSenders", connected_senders);
    return o;
}

json::Value DiscoveredNode::to_json() const {
    json::Object o;
    o.append("url", url);
    o.append("nodeId", node_id);
    o.append("name", name);
    o.append("ip", ip);
    return o;
}

// Works on the record names as exact, case-sensitive text. "HostStatus" gives running, nodeId,
// name, pendingCount, connectedSenders. DiagLayer is not listed, since it is only written inside a
// DiagReport, so asking for it gives nullopt. A new record answered by a command needs a branch
// here.
std::optional<std::vector<std::string>> link_record_keys(std::string_view name) {
    json::Value written;
    if (name == "LinkStatus") written = LinkStatus{}.to_json_value();
    else if (name == "DiagReport") written = DiagReport{}.to_json_value();
    else if (name == "ReportArtifact") written = ReportArtifact{}.to_json_value();
    else if (name == "InboxItem") written = InboxItem{}.to_json();
    else if (name == "HostStatus") written = HostStatus{}.to_json();
    else if (name == "DiscoveredNode") written = DiscoveredNode{}.to_json();
    else if (name == "SessionInfo") written = SessionInfo{}.to_json_value();
    else if (name == "PushAck") written = PushAck{}.to_json_value();
    else return std::nullopt;
    std::vector<std::string> keys;
    // Only top-level keys are collected; the members of nested objects do not appear.
    for (const auto& member : written.as_object()) keys.push_back(member.first);
    return keys;
}

}  // namespace halvern::link
