// The messages sealed inside a link session's envelopes, and the push
// records they carry. Written as compact JSON in declared order; read from
// the opened text by the rules of the handshake messages (object or array
// form, unknown keys skipped, a repeated key refused), where an optional
// member that is absent or null is absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "link/crypto.hpp"
#include "link/wire_json.hpp"

namespace halvern::records {
template <class R>
struct Description;
}

namespace halvern::link {

// The one remote call kind the host serves.
inline constexpr std::string_view push_rpc_kind = "action:push";

// The handler's self-description, sealed into Auth's `enc`.
struct DeviceIdentityPayload {
    std::string name;
    std::string badge;
    std::string unit;
    std::string nonce;  // the Hello's challenge, copied

    bool operator==(const DeviceIdentityPayload&) const = default;
    void to_json(std::string& out) const;
    static wire::Read<DeviceIdentityPayload> from_json(json::Reader& reader);
};

// The host's acceptance, sealed into "auth-ok"; also the connect command's
// result.
struct SessionInfo {
    std::string node_id;               // "nodeId"
    std::string role;
    std::string device_id;             // "deviceId"
    std::vector<std::string> granted;  // absent when read: empty

    bool operator==(const SessionInfo&) const = default;
    void to_json(std::string& out) const;
    json::Value to_json_value() const;
    static wire::Read<SessionInfo> from_json(json::Reader& reader);
};

struct RpcRequest {
    std::string id;      // a new UUID per request
    std::string kind;
    json::Value payload;  // required; null is a value

    bool operator==(const RpcRequest&) const = default;
    void to_json(std::string& out) const;
    static wire::Read<RpcRequest> from_json(json::Reader& reader);
};

// `result` and `error` are left out of the text when absent.
struct RpcResponse {
    std::string id;
    bool ok = false;
    std::optional<json::Value> result;
    std::optional<std::string> error;

    bool operator==(const RpcResponse&) const = default;
    void to_json(std::string& out) const;
    static wire::Read<RpcResponse> from_json(json::Reader& reader);
};

// The payload of an "action:push" request.
struct PushRequest {
    std::string to;
    std::string dtype;
    json::Value manifest;
    json::Value body;

    bool operator==(const PushRequest&) const = default;
    json::Value to_json_value() const;
    // From the parsed payload: every member required, an array exactly 4
    // long; errors carry no position.
    static Result<PushRequest> from_value(const json::Value& value);
    // The same reading; `manifest` and `body` are taken over from `value`
    // instead of copied.
    static Result<PushRequest> from_value(json::Value&& value);
    static const records::Description<PushRequest>& description();
};

// The `result` answering a push.
struct PushAck {
    bool delivered = false;
    std::string message_id;  // "messageId"

    bool operator==(const PushAck&) const = default;
    json::Value to_json_value() const;
    static Result<PushAck> from_value(const json::Value& value);
    static const records::Description<PushAck>& description();
};

// The one decision the host gives a meaning to: the supervisor approves the
// push. Any other text returns it.
inline constexpr std::string_view approve_decision = "approve";

// A notice about a pushed document: kind "push" (host to its own page) or
// "decision" (host to the pushing device). Written with all eight keys,
// absent members as null.
struct AppEvent {
    std::string kind;
    std::optional<std::string> from;
    std::optional<std::string> message_id;  // "messageId"
    std::optional<std::string> dtype;
    std::optional<json::Value> manifest;
    std::optional<json::Value> body;
    std::optional<std::string> decision;
    std::optional<std::string> note;

    bool operator==(const AppEvent&) const = default;
    void to_json(std::string& out) const;
    // The same object as a value: the payload of "supervisor-link:event".
    json::Value to_json_value() const;
    static wire::Read<AppEvent> from_json(json::Reader& reader);
};

// Sealing writes the message's text and seals its bytes (seal_envelope's
// error passes unchanged). Opening opens the envelope (open_envelope's error
// passes unchanged) and reads the plaintext as one whole text: a read fault
// is "bad json plaintext: " and the reader's text.
Result<Envelope> seal_device_identity(const SessionKey& key, const DeviceIdentityPayload& payload);
Result<Envelope> seal_session_info(const SessionKey& key, const SessionInfo& info);
Result<Envelope> seal_rpc_request(const SessionKey& key, const RpcRequest& request);
Result<Envelope> seal_rpc_response(const SessionKey& key, const RpcResponse& response);
Result<Envelope> seal_app_event(const SessionKey& key, const AppEvent& event);

Result<DeviceIdentityPayload> open_device_identity(const SessionKey& key, EnvelopeView envelope);
Result<SessionInfo> open_session_info(const SessionKey& key, EnvelopeView envelope);
Result<RpcRequest> open_rpc_request(const SessionKey& key, EnvelopeView envelope);
Result<RpcResponse> open_rpc_response(const SessionKey& key, EnvelopeView envelope);
Result<AppEvent> open_app_event(const SessionKey& key, EnvelopeView envelope);

// The readers of whole texts that the opening operations use, for tests and
// the fuzz target.
Result<DeviceIdentityPayload> device_identity_from_text(std::string_view text);
Result<SessionInfo> session_info_from_text(std::string_view text);
Result<RpcRequest> rpc_request_from_text(std::string_view text);
Result<RpcResponse> rpc_response_from_text(std::string_view text);
Result<AppEvent> app_event_from_text(std::string_view text);

}  // namespace halvern::link
