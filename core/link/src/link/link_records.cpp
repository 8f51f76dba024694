#include "link/link_records.hpp"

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

}  // namespace halvern::link
