// One input through every reader of the link, as a peer or a damaged file
// could hand it over. Shared by the libFuzzer target and the seeded mutation
// test; neither checks answers, only that nothing crashes or misbehaves
// under the sanitizers.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "link/crypto.hpp"
#include "link/handshake_messages.hpp"
#include "link/identity_file.hpp"
#include "link/jwk.hpp"
#include "link/session_messages.hpp"

namespace halvern::link::fuzz {

inline void run_every_reader(std::string_view text) {
    static const SessionKey key = [] {
        SessionKey k;
        k.bytes.fill(0x5a);
        return k;
    }();
    (void)Hello::from_text(text);
    (void)SecureFrame::from_text(text);
    // What the session loops do with a frame: read it in place and open it.
    if (auto frame = ReceivedFrame::from_text(text)) (void)open_rpc_request(key, frame->envelope());
    (void)read_auth_reply(text);
    (void)device_identity_from_text(text);
    (void)session_info_from_text(text);
    (void)rpc_request_from_text(text);
    (void)rpc_response_from_text(text);
    (void)app_event_from_text(text);
    (void)identity_file_from_json(text);
    (void)wire::read_whole<PublicJwk>(text, PublicJwk::from_json);

    if (auto auth = Auth::from_text(text)) {
        // What the host does next with a readable Auth: its keys and its
        // envelope. (Signature checks are the crypto tests' work: they
        // cost far more than reading.)
        (void)public_key_from_jwk(auth->device_pub_jwk);
        (void)public_key_from_jwk(auth->client_eph_jwk);
        (void)open_device_identity(key, auth->enc);
    }
    if (auto value = json::parse(text)) {
        (void)PushRequest::from_value(*value);
        (void)PushRequest::from_value(json::Value(*value));
        (void)PushAck::from_value(*value);
        (void)AuthOk::from_value(*value);
    }
    if (auto file = identity_file_from_json(text)) (void)secret_key_from_jwk(file->device_key.private_jwk);
}

}  // namespace halvern::link::fuzz
