/*
 * Builds the link's cryptographic steps on Botan's primitives. The key agreement's result and the
 * handshake's challenge go through HKDF into a session key, which then seals and opens envelopes.
 * Signatures cover plain text, so signer and verifier must build the proof texts byte for byte
 * alike. Sealing, opening and verifying report cipher errors and malformed input as failures with
 * a text; an exception from Botan in key agreement, key derivation or signing passes on to the
 * caller.
 */
#include "link/crypto.hpp"

#include <botan/aead.h>
#include <botan/ecdh.h>
#include <botan/ecdsa.h>
#include <botan/kdf.h>
#include <botan/mem_ops.h>
#include <botan/pubkey.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/random.hpp"
#include "link/botan_support.hpp"
#include "link/hex.hpp"

namespace halvern::link {

namespace {

// Taken from the array type, so the length check in open_envelope follows the vector that
// new_envelope_iv makes.
constexpr std::size_t iv_bytes = std::tuple_size_v<EnvelopeIv>;
// How much of a payload is sealed at a time.
constexpr std::size_t seal_step_bytes = 16 * 1024;

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Returns Botan's wiping vector, so key material is cleared when the result is freed.
// derive_session_key calls this directly for that reason instead of going through hkdf_sha256,
// whose result is an ordinary vector.
Botan::secure_vector<std::uint8_t> hkdf(std::span<const std::uint8_t> input_key, std::span<const std::uint8_t> salt,
                                        std::span<const std::uint8_t> info, std::size_t length) {
    auto kdf = Botan::KDF::create_or_throw("HKDF(SHA-256)");
    return kdf->derive_key(length, input_key.data(), input_key.size(), salt.data(), salt.size(), info.data(),
                           info.size());
}

}  // namespace

std::string random_challenge_hex() {
    Bytes32 bytes;
    random_bytes(bytes.data(), bytes.size());
    return to_hex(bytes);
}

EphemeralKey generate_ephemeral_key() {
    SecretKey secret = SecretKey::generate();
    // Must come before the return, which moves the secret away.
    PublicJwk jwk = public_key_to_jwk(secret.public_key());
    return EphemeralKey{std::move(secret), std::move(jwk)};
}

// A plain memset on an object about to die may be optimised away; Botan's scrub is not. Each copy
// of a key wipes its own bytes.
SharedSecret::~SharedSecret() { Botan::secure_scrub_memory(bytes.data(), bytes.size()); }
SessionKey::~SessionKey() { Botan::secure_scrub_memory(bytes.data(), bytes.size()); }

SharedSecret ecdh_shared_secret(const SecretKey& own_secret, const PublicKey& peer) {
    auto& rng = detail::random_source();
    Botan::ECDH_PrivateKey own(rng, detail::p256(), detail::to_scalar(own_secret));
    // "Raw" applies no derivation function, so the agreement gives the bare x coordinate and the
    // length of 0 asked for below has no effect. Derivation is left to derive_session_key.
    Botan::PK_Key_Agreement agreement(own, rng, "Raw");
    // Botan takes the peer's point encoded: a 04 byte, then x and y, 65 bytes in all.
    std::vector<std::uint8_t> peer_point = detail::to_point(peer).encode(Botan::PointGFp::UNCOMPRESSED);
    Botan::SymmetricKey shared = agreement.derive_key(0, peer_point);
    SharedSecret out;
    // Both points are valid, so the product is a finite point whose x fills 32 bytes.
    Botan::copy_mem(out.bytes.data(), shared.begin(), std::min(out.bytes.size(), shared.size()));
    return out;
}

std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> input_key, std::span<const std::uint8_t> salt,
                                      std::span<const std::uint8_t> info, std::size_t length) {
    auto out = hkdf(input_key, salt, info, length);
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

// Both ends reach the same key, since own secret times peer point gives the same product on either
// side. They must also pass the identical challenge text: a change of letter case alone would give
// another key.
SessionKey derive_session_key(const SecretKey& own_ephemeral, const PublicKey& peer_ephemeral,
                              std::string_view challenge) {
    SharedSecret shared = ecdh_shared_secret(own_ephemeral, peer_ephemeral);
    // The salt is the challenge's characters, not the bytes they spell.
    auto okm = hkdf(shared.bytes, bytes_of(challenge), bytes_of(session_key_label), 32);
    SessionKey key;
    Botan::copy_mem(key.bytes.data(), okm.data(), key.bytes.size());
    return key;
}

EnvelopeIv new_envelope_iv() {
    EnvelopeIv iv;
    random_bytes(iv.data(), iv.size());
    return iv;
}

// The vector must never have been used before with this key, as GCM loses its protection when one
// repeats. The hex is appended as it is made, so after a failure data_hex may hold part of a
// ciphertext and must be thrown away; seal_envelope does so by returning only the failure.
Status seal_envelope_data(const SessionKey& key, const EnvelopeIv& iv, std::span<const std::uint8_t> payload,
                          std::string& data_hex) {
    try {
        auto cipher = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION);
        cipher->set_key(key.bytes.data(), key.bytes.size());
        cipher->start(iv.data(), iv.size());
        // Two digits a byte, tag included, so the appends need not reallocate: 100 bytes of
        // payload and a 16-byte tag take 232 digits.
        data_hex.reserve(data_hex.size() + 2 * (payload.size() + cipher->tag_size()));
        // Whole blocks go through one small buffer, a step at a time, straight
        // into the hex text: a review is never copied whole before it is sent.
        const std::size_t granularity = cipher->update_granularity();
        // process accepts only multiples of the granularity, so the step is rounded down to one,
        // but never below a single unit. With a granularity of 16, a payload of 20010 bytes has a
        // bulk of 20000, sealed as 16384 and then 3616, and 10 bytes are left for finish.
        const std::size_t step = std::max(granularity, seal_step_bytes / granularity * granularity);
        const std::size_t bulk = payload.size() / granularity * granularity;
        // No larger than the bulk, so a short payload does not allocate a full step.
        Botan::secure_vector<std::uint8_t> chunk(std::min(step, bulk));
        for (std::size_t at = 0; at < bulk;) {
            const std::size_t n = std::min(step, bulk - at);
            Botan::copy_mem(chunk.data(), payload.data() + at, n);
            // Encrypts in place: the chunk holds ciphertext from here on, and only then may it be
            // written out.
            cipher->process(chunk.data(), n);
            append_hex(data_hex, std::span<const std::uint8_t>(chunk.data(), n));
            at += n;
        }
        Botan::secure_vector<std::uint8_t> last(payload.begin() + static_cast<std::ptrdiff_t>(bulk), payload.end());
        // Encrypts the remainder and appends the tag to it. It must run even when nothing remains:
        // an empty payload still yields the tag's 32 digits.
        cipher->finish(last);
        append_hex(data_hex, last);
        return {};
    } catch (const std::exception&) {
        return fail("encrypt failed: cipher error");
    }
}

Result<Envelope> seal_envelope(const SessionKey& key, std::span<const std::uint8_t> payload) {
    const EnvelopeIv iv = new_envelope_iv();
    Envelope envelope{to_hex(iv), {}};
    if (auto sealed = seal_envelope_data(key, iv, payload, envelope.data); !sealed) return sealed.failure();
    return envelope;
}

Result<Envelope> seal_envelope(const SessionKey& key, std::string_view payload) {
    return seal_envelope(key, bytes_of(payload));
}

Result<std::vector<std::uint8_t>> open_envelope(const SessionKey& key, EnvelopeView envelope) {
    auto iv = from_hex(envelope.iv);
    if (!iv) return fail("bad iv hex: " + iv.error());
    if (iv->size() != iv_bytes) return fail("iv must be 12 bytes");
    auto data = from_hex(envelope.data);
    if (!data) return fail("bad data hex: " + data.error());
    // The decoded ciphertext is overwritten by the payload in this same buffer, which saves a
    // second one of its size.
    std::vector<std::uint8_t>& bytes = *data;
    try {
        auto cipher = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::DECRYPTION);
        cipher->set_key(key.bytes.data(), key.bytes.size());
        cipher->start(iv->data(), iv->size());
        // Whole blocks before the tag are opened where they lie; the rest and
        // the tag go to finish, whose tag check compares in constant time.
        const std::size_t tag = cipher->tag_size();
        const std::size_t granularity = cipher->update_granularity();
        // With a granularity of 16, 56 bytes are 40 of ciphertext and 16 of tag: 32 are opened in
        // place and the other 24 go to finish, which leaves 8, for 40 in all. Input no longer than
        // the tag has no bulk, and finish alone decides on it.
        const std::size_t bulk = bytes.size() > tag ? (bytes.size() - tag) / granularity * granularity : 0;
        if (bulk > 0) cipher->process(bytes.data(), bulk);
        Botan::secure_vector<std::uint8_t> last(bytes.begin() + static_cast<std::ptrdiff_t>(bulk), bytes.end());
        cipher->finish(last);
        bytes.resize(bulk);
        bytes.insert(bytes.end(), last.begin(), last.end());
        // The move is needed because bytes is a reference; returning it plainly would copy the
        // payload.
        return std::move(bytes);
    } catch (const std::exception&) {
        // What was opened before the tag failed is no payload: leave none of it.
        Botan::secure_scrub_memory(bytes.data(), bytes.size());
        return fail("decrypt failed: cipher error");
    }
}

std::string sign_text_hex(const SecretKey& signing_key, std::string_view text) {
    auto& rng = detail::random_source();
    Botan::ECDSA_PrivateKey key(rng, detail::p256(), detail::to_scalar(signing_key));
    // EMSA1 hashes with SHA-256; Botan's ECDSA draws the nonce by RFC 6979.
    // IEEE 1363 form: r then s, each 32 bytes.
    Botan::PK_Signer signer(key, rng, "EMSA1(SHA-256)", Botan::IEEE_1363);
    auto message = bytes_of(text);
    std::vector<std::uint8_t> signature = signer.sign_message(message.data(), message.size(), rng);
    return to_hex(signature);
}

Status verify_text_signature(const PublicKey& key, std::string_view text, std::string_view signature_hex) {
    auto signature = from_hex(signature_hex);
    if (!signature) return fail("bad sig hex: " + signature.error());
    const auto& group = detail::p256();
    // Must precede the two reads below, which take 32 bytes each from fixed places.
    if (signature->size() != 64) return fail("bad sig bytes: signature error");
    Botan::BigInt r(signature->data(), 32);
    Botan::BigInt s(signature->data() + 32, 32);
    // Checked here so that a number out of range is reported as bad bytes and not as a signature
    // that does not match.
    if (r.is_zero() || r >= group.get_order() || s.is_zero() || s >= group.get_order())
        return fail("bad sig bytes: signature error");
    try {
        Botan::ECDSA_PublicKey public_key(group, detail::to_point(key));
        Botan::PK_Verifier verifier(public_key, "EMSA1(SHA-256)", Botan::IEEE_1363);
        auto message = bytes_of(text);
        // A mismatch and an exception, such as one for an unusable key point, both fall through to
        // the same failure below.
        if (verifier.verify_message(message.data(), message.size(), signature->data(), signature->size())) return {};
    } catch (const std::exception&) {
    }
    return fail("sig verify failed: signature error");
}

std::string node_proof_text(std::string_view challenge, const PublicJwk& node_ephemeral) {
    // The label already ends in a bar, so the challenge follows it without another.
    std::string text(node_proof_label);
    text += challenge;
    text += '|';
    text += jwk_thumbprint(node_ephemeral);
    return text;
}

// Naming both ephemeral keys ties the signature to this one handshake. The order of the fields is
// part of what is signed, so a change here must be made on both ends at once.
std::string device_proof_text(std::string_view challenge, const PublicJwk& node_ephemeral,
                              const PublicJwk& client_ephemeral, std::string_view device_id, std::string_view role) {
    std::string text(device_proof_label);
    text += challenge;
    text += '|';
    text += jwk_thumbprint(node_ephemeral);
    text += '|';
    text += jwk_thumbprint(client_ephemeral);
    text += '|';
    text += device_id;
    text += '|';
    text += role;
    return text;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // Only the contents are compared in constant time. Equal sizes are also required below, where
    // one length bounds the reads of both texts.
    if (a.size() != b.size()) return false;
    return Botan::constant_time_compare(reinterpret_cast<const std::uint8_t*>(a.data()),
                                        reinterpret_cast<const std::uint8_t*>(b.data()), a.size());
}

}  // namespace halvern::link
