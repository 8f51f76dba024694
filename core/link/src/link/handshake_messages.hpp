// The messages of a link connection outside the sealed payloads: the host's
// Hello, the client's Auth, the two replies, and the SecureFrame that
// carries everything after the handshake. Each is one compact JSON object
// sent as one WebSocket text message.
//
// `t` is plain text: writers write what the sender set and readers accept any
// text; the receivers compare it after reading. Every field is written and
// every reader requires every field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "link/crypto.hpp"
#include "link/jwk.hpp"
#include "link/wire_json.hpp"

namespace halvern::link {

// Message types.
inline constexpr std::string_view hello_type = "hello";
inline constexpr std::string_view auth_type = "auth";
inline constexpr std::string_view auth_ok_type = "auth-ok";
inline constexpr std::string_view auth_fail_type = "auth-fail";
inline constexpr std::string_view rpc_frame_type = "rpc";
inline constexpr std::string_view rpc_response_frame_type = "rpc-res";
inline constexpr std::string_view event_frame_type = "event";

// The protocol version the client writes in Auth.
inline constexpr std::uint32_t link_protocol_version = 2;

// The reasons of the host's AuthFail.
namespace auth_fail_reason {
inline constexpr std::string_view bad_protocol_version = "bad protocol version";
inline constexpr std::string_view role_not_permitted = "role not permitted";
inline constexpr std::string_view device_id_mismatch = "device id mismatch";
inline constexpr std::string_view bad_device_key = "bad device key";
inline constexpr std::string_view bad_device_signature = "bad device signature";
inline constexpr std::string_view bad_client_ephemeral = "bad client ephemeral";
inline constexpr std::string_view cannot_decrypt_identity = "cannot decrypt identity";
inline constexpr std::string_view nonce_mismatch = "nonce mismatch";
}  // namespace auth_fail_reason

// Envelope (link/crypto.hpp) as a nested object {"iv":..,"data":..}: only
// as Auth's `enc`; elsewhere its two fields are spread into the frame.
std::string envelope_to_json_text(const Envelope& envelope);
wire::Read<Envelope> envelope_from_json(json::Reader& reader);

// Host to client, first on every connection.
struct Hello {
    std::string t;
    std::string node_id;      // "nodeId"
    PublicJwk node_pub_jwk;   // "nodePubJwk": the node's long-term key
    PublicJwk node_eph_jwk;   // "nodeEphJwk": fresh for this connection
    std::string node_sig;     // "nodeSig": over node_proof_text
    std::string challenge;    // 64 hex digits

    bool operator==(const Hello&) const = default;
    void to_json(std::string& out) const;
    std::string to_text() const;
    // Errors: the reader's text with " at line L column C".
    static Result<Hello> from_text(std::string_view text);
    static wire::Read<Hello> from_json(json::Reader& reader);
};

// Client to host, answering the Hello.
struct Auth {
    std::string t;
    std::uint32_t v = 0;
    std::string role;
    std::string device_id;      // "deviceId"
    PublicJwk device_pub_jwk;   // "devicePubJwk"
    PublicJwk client_eph_jwk;   // "clientEphJwk"
    std::string sig;            // over device_proof_text
    Envelope enc;               // the sealed DeviceIdentityPayload

    bool operator==(const Auth&) const = default;
    void to_json(std::string& out) const;
    std::string to_text() const;
    static Result<Auth> from_text(std::string_view text);
    static wire::Read<Auth> from_json(json::Reader& reader);
};

// Host to client when it refuses the Auth.
struct AuthFail {
    std::string t;
    std::string reason;

    void to_json(std::string& out) const;
    std::string to_text() const;
};

// Every message after the handshake, both ways ("rpc", "rpc-res", "event"),
// and, written the same way, the host's "auth-ok".
struct SecureFrame {
    std::string t;
    std::string iv;
    std::string data;

    bool operator==(const SecureFrame&) const = default;
    void to_json(std::string& out) const;
    // The same form again; the host's event sender writes with it.
    void to_json_2(std::string& out) const { to_json(out); }
    std::string to_text() const;
    static Result<SecureFrame> from_text(std::string_view text);
    static wire::Read<SecureFrame> from_json(json::Reader& reader);
};

// A received SecureFrame read where it stands: each text views the received
// text when it holds no escape (a frame's megabytes of `data` are then not
// copied) and is decoded into the frame otherwise. The reading rules and
// errors are SecureFrame::from_text's; the frame is good while the text is.
class ReceivedFrame {
public:
    static Result<ReceivedFrame> from_text(std::string_view text);
    static wire::Read<ReceivedFrame> from_json(json::Reader& reader);

    std::string_view t() const { return t_.text(); }
    std::string_view iv() const { return iv_.text(); }
    std::string_view data() const { return data_.text(); }
    EnvelopeView envelope() const { return {iv(), data()}; }

private:
    struct Text {
        std::string_view in_place;
        std::string decoded;
        bool is_decoded = false;
        std::string_view text() const { return is_decoded ? std::string_view(decoded) : in_place; }
    };
    static wire::Read<void> read_text(json::Reader& reader, Text& slot);
    Text t_, iv_, data_;
};

// The host's acceptance as the client reads it, from a parsed value (so a
// repeated key counts with its last value). Errors carry no position.
struct AuthOk {
    std::string t;
    std::string iv;
    std::string data;

    static Result<AuthOk> from_value(const json::Value& value);
};

// Copies of the frame's iv and data, to be opened.
Envelope frame_envelope(const SecureFrame& frame);
Envelope frame_envelope(const AuthOk& frame);
// A frame of this type carrying the envelope (which it takes over).
SecureFrame new_secure_frame(std::string type, Envelope envelope);
// The text of new_secure_frame(type, seal_envelope(key, payload)) written in
// one pass, the sealed digits going straight into the frame: a large payload
// is not held as an envelope and again as a frame.
Result<std::string> sealed_frame_text(std::string_view type, const SessionKey& key, std::string_view payload);

// The client's reading of the reply to its Auth: parsed as any JSON ("bad
// auth reply: " and the reader's text), told apart by `t` ("unexpected auth
// reply: None" when it is no string, "unexpected auth reply: Some(\"..\")"
// for another text), a refusal as "auth-fail: " and its reason (or
// "unknown"), an acceptance read as AuthOk (its reader's bare text). A
// reason from the host is shown as peer_text gives it; another `t` is cut
// (cut_peer_text) and its control characters are escaped.
Result<AuthOk> read_auth_reply(std::string_view text);

// What a peer may make the other side show or log of its own texts
// (reasons, errors, names): at most this many characters (a byte that starts
// none counts as one), longer texts cut and ended with "…", so that a peer
// cannot fill the page; then, within what is kept, control characters (tab
// aside) go, each run holding a line break becoming one blank between words,
// so that a peer cannot break lines in a log or hide text behind escapes.
inline constexpr std::size_t peer_text_characters = 500;
std::string peer_text(std::string_view text);
// The cut alone, for a text whose control characters are escaped instead.
std::string cut_peer_text(std::string_view text);

}  // namespace halvern::link
