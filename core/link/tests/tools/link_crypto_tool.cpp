// A test helper that lets an independent implementation check the link's
// cryptography: it reads one JSON request on standard input and answers one
// JSON object on standard output.
//
//   link_crypto_tool derive  {"peerJwk", "challenge", "payload", "text"}
//     -> {"ephJwk", "sharedSecret", "sessionKey", "label", "envelope", "signerJwk", "sig"}
//   link_crypto_tool open    {"sessionKey", "envelope", "text", "sig", "signerJwk"}
//     -> {"payload" (or "openError"), "verified": "ok" or the error text}
#include <iostream>
#include <iterator>
#include <string>

#include "base/json.hpp"
#include "link/crypto.hpp"
#include "link/handshake_messages.hpp"
#include "link/hex.hpp"
#include "link/jwk.hpp"

using namespace halvern;
using namespace halvern::link;

namespace {

// Diagnostics go to standard error, so a refused request leaves standard output empty and the
// caller can tell it by exit status 2.
int refuse(const std::string& why) {
    std::cerr << "link_crypto_tool: " << why << "\n";
    return 2;
}

// A missing key and a value that is not a string both give an empty string. A derive request
// without "payload" therefore seals empty text instead of being refused.
std::string member(const json::Value& v, const char* key) {
    const json::Value* m = v.find(key);
    return m && m->is_string() ? m->as_string() : std::string();
}

// Copies the four texts unchecked; public_key_from_jwk decides afterwards whether they form a
// usable key.
PublicJwk jwk_of(const json::Value& v) {
    return PublicJwk{member(v, "kty"), member(v, "crv"), member(v, "x"), member(v, "y")};
}

json::Value jwk_value(const PublicJwk& jwk) { return json::parse(jwk.to_json_text()).value(); }

}  // namespace

// The answer is built up in memory and printed once at the end, so a refusal halfway never leaves
// partial JSON behind.
int main(int argc, char** argv) {
    if (argc != 2) return refuse("usage: link_crypto_tool derive|open < request.json");
    // Reads until end of input, so the caller must close its end of the pipe. The extra
    // parentheses around the first iterator keep this from being parsed as a function declaration.
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto request = json::parse(input);
    if (!request) return refuse(request.error().text());
    const std::string mode = argv[1];
    json::Object answer;

    if (mode == "derive") {
        const json::Value* peer_value = request->find("peerJwk");
        if (!peer_value) return refuse("no peerJwk");
        auto peer = public_key_from_jwk(jwk_of(*peer_value));
        if (!peer) return refuse(peer.error());
        std::string challenge = member(*request, "challenge");
        EphemeralKey own = generate_ephemeral_key();
        // Only reported, never passed on: derive_session_key starts again from the same key pair.
        // A checker can thus tell a wrong key agreement from a wrong derivation.
        SharedSecret shared = ecdh_shared_secret(own.secret, *peer);
        SessionKey key = derive_session_key(own.secret, *peer, challenge);
        auto envelope = seal_envelope(key, member(*request, "payload"));
        if (!envelope) return refuse(envelope.error());
        // The signing key is fresh on each run and separate from the ephemeral key, so its public
        // half has to travel in the answer.
        SecretKey signer = SecretKey::generate();
        answer.append("ephJwk", jwk_value(own.public_jwk));
        answer.append("sharedSecret", to_hex(shared.bytes));
        answer.append("sessionKey", to_hex(key.bytes));
        answer.append("label", std::string(session_key_label));
        answer.append("envelope", json::parse(envelope_to_json_text(*envelope)).value());
        answer.append("signerJwk", jwk_value(public_key_to_jwk(signer.public_key())));
        answer.append("sig", sign_text_hex(signer, member(*request, "text")));
    } else if (mode == "open") {
        auto key_bytes = from_hex(member(*request, "sessionKey"));
        // The copy below checks no bounds, so the length is settled here: 32 bytes, or 64 hex
        // digits.
        if (!key_bytes || key_bytes->size() != 32) return refuse("bad sessionKey");
        SessionKey key;
        std::copy(key_bytes->begin(), key_bytes->end(), key.bytes.begin());
        const json::Value* envelope_value = request->find("envelope");
        if (!envelope_value) return refuse("no envelope");
        Envelope envelope{member(*envelope_value, "iv"), member(*envelope_value, "data")};
        auto opened = open_envelope(key, envelope);
        // An envelope that does not open is a result, not a refusal: the signature is still
        // checked and the exit status stays 0.
        if (opened)
            answer.append("payload", std::string(opened->begin(), opened->end()));
        else
            answer.append("openError", opened.error());
        const json::Value* signer_value = request->find("signerJwk");
        if (!signer_value) return refuse("no signerJwk");
        auto signer = public_key_from_jwk(jwk_of(*signer_value));
        if (!signer) return refuse(signer.error());
        auto verified = verify_text_signature(*signer, member(*request, "text"), member(*request, "sig"));
        answer.append("verified", verified ? std::string("ok") : verified.error());
    } else {
        return refuse("unknown mode " + mode);
    }
    std::cout << json::to_compact(answer) << "\n";
    return 0;
}
