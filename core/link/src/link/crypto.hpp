// The link's cryptography: the host's challenge, ephemeral keys, the
// Diffie-Hellman step, the session key, sealed envelopes, text signatures
// and the two proof texts of the handshake. Pure functions of their inputs
// and the program's random source; every primitive is Botan's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "link/jwk.hpp"
#include "link/p256.hpp"

namespace halvern::link {

// Fixed labels, the same on both ends of a link. A proof text is its label
// followed directly by the challenge.
inline constexpr std::string_view node_proof_label = "HALVERN_LINK_NODE_SIG|";      // 22 characters
inline constexpr std::string_view device_proof_label = "HALVERN_LINK_DEVICE_SIG|";  // 24 characters
inline constexpr std::string_view session_key_label = "HALVERN_LINK_SESSION_1";     // 22: the HKDF info

// 32 random bytes as 64 lowercase hex digits; used as text throughout.
std::string random_challenge_hex();

// A P-256 key pair for one handshake; its public point travels as a JWK.
struct EphemeralKey {
    SecretKey secret;
    PublicJwk public_jwk;
};
EphemeralKey generate_ephemeral_key();

// The x coordinate of own_secret·peer, 32 bytes big-endian (SEC 1 ECDH).
// Wiped when dropped.
struct SharedSecret {
    Bytes32 bytes{};
    ~SharedSecret();
};
SharedSecret ecdh_shared_secret(const SecretKey& own_secret, const PublicKey& peer);

// HKDF with SHA-256 (RFC 5869); at most 255·32 bytes.
std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> input_key, std::span<const std::uint8_t> salt,
                                      std::span<const std::uint8_t> info, std::size_t length);

// The AES-256-GCM key of one session, used in both directions; wiped when
// dropped.
struct SessionKey {
    Bytes32 bytes{};
    SessionKey() = default;
    SessionKey(const SessionKey&) = default;
    SessionKey& operator=(const SessionKey&) = default;
    ~SessionKey();
};

// HKDF-SHA256 of the shared secret with the challenge's 64 characters as
// salt and the session label as info, 32 bytes.
SessionKey derive_session_key(const SecretKey& own_ephemeral, const PublicKey& peer_ephemeral,
                              std::string_view challenge);

// A sealed payload: iv is the 12-byte vector in hex, data the ciphertext and
// its 16-byte tag in hex.
struct Envelope {
    std::string iv;
    std::string data;
    bool operator==(const Envelope&) const = default;
};

// An envelope's two texts where they already stand (in an Envelope, or in a
// received frame), for opening without copying them.
struct EnvelopeView {
    EnvelopeView(std::string_view iv_text, std::string_view data_text) : iv(iv_text), data(data_text) {}
    EnvelopeView(const Envelope& envelope) : iv(envelope.iv), data(envelope.data) {}
    std::string_view iv;
    std::string_view data;
};

// A fresh random vector per envelope, no associated data. Fails only for a
// payload beyond the cipher's limit: "encrypt failed: cipher error".
Result<Envelope> seal_envelope(const SessionKey& key, std::span<const std::uint8_t> payload);
Result<Envelope> seal_envelope(const SessionKey& key, std::string_view payload);
// The two halves of seal_envelope, for writers that put the envelope's texts
// straight into a message: a fresh vector, and the hex of the payload sealed
// under it appended to `data_hex` (failing as seal_envelope does).
using EnvelopeIv = std::array<std::uint8_t, 12>;
EnvelopeIv new_envelope_iv();
Status seal_envelope_data(const SessionKey& key, const EnvelopeIv& iv, std::span<const std::uint8_t> payload,
                          std::string& data_hex);
// Fails with "bad iv hex: <fault>", "iv must be 12 bytes", "bad data hex:
// <fault>" or "decrypt failed: cipher error" (wrong key, altered bytes, too
// short: the cause is not told).
Result<std::vector<std::uint8_t>> open_envelope(const SessionKey& key, EnvelopeView envelope);

// ECDSA P-256 over SHA-256 of the text, nonce by RFC 6979: r then s, 32
// bytes each, as 128 lowercase hex digits. s is given as it comes.
std::string sign_text_hex(const SecretKey& signing_key, std::string_view text);
// Fails with "bad sig hex: <fault>", "bad sig bytes: signature error" (not 64
// bytes, r or s not in 1..n-1) or "sig verify failed: signature error".
Status verify_text_signature(const PublicKey& key, std::string_view text, std::string_view signature_hex);

// node label + challenge + "|" + thumbprint of the node's ephemeral JWK.
std::string node_proof_text(std::string_view challenge, const PublicJwk& node_ephemeral);
// device label + challenge|node ephemeral thumbprint|client ephemeral
// thumbprint|device id|role. Fields go in unescaped.
std::string device_proof_text(std::string_view challenge, const PublicJwk& node_ephemeral,
                              const PublicJwk& client_ephemeral, std::string_view device_id, std::string_view role);

// Equality of two texts whose time does not depend on where they differ
// (pins, nonces); texts of different lengths are unequal.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace halvern::link
