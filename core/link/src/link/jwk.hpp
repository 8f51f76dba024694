// P-256 keys as JSON Web Keys (RFC 7517), their thumbprints and the identity
// ids made from them.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "link/p256.hpp"
#include "link/wire_json.hpp"

namespace halvern::link {

// Members in written order. x, y (and d) are 32-byte big-endian numbers in
// base64url without padding (43 characters) in a valid key; the records hold
// whatever text was read, and the functions below check it.
struct PublicJwk {
    std::string kty;  // "EC"
    std::string crv;  // "P-256"
    std::string x;
    std::string y;

    bool operator==(const PublicJwk&) const = default;

    // {"kty":..,"crv":..,"x":..,"y":..} with no white space.
    std::string to_json_text() const;
    void to_json(std::string& out) const;
    // One JWK value at the reader's point, object or array form, all four
    // members required texts.
    static wire::Read<PublicJwk> from_json(json::Reader& reader);
};

struct PrivateJwk {
    std::string kty;
    std::string crv;
    std::string x;
    std::string y;
    std::string d;

    bool operator==(const PrivateJwk&) const = default;

    static wire::Read<PrivateJwk> from_json(json::Reader& reader);
};

// The two identity kinds.
inline constexpr std::string_view device_kind = "DEV";
inline constexpr std::string_view node_kind = "NODE";

// SHA-256 of {"crv":..,"kty":..,"x":..,"y":..} (the members' texts unchanged,
// no white space) as 64 lowercase hex digits. Needs no valid key.
std::string jwk_thumbprint(const PublicJwk& jwk);
// The kind, "-" and the first 16 digits of the thumbprint.
std::string key_id_from_jwk(const PublicJwk& jwk, std::string_view kind);

// The key of a JWK from a peer or a file. Fails with "unsupported JWK
// kty/crv: <kty>/<crv>", "bad base64url: <fault>", "JWK x/y must be 32 bytes
// each" or "bad P-256 point: crypto error".
Result<PublicKey> public_key_from_jwk(const PublicJwk& jwk);
// The secret scalar of `d` (nothing else is examined). Fails with "bad
// base64url: <fault>", "JWK d must be 32 bytes" or "bad P-256 scalar: crypto
// error".
Result<SecretKey> secret_key_from_jwk(const PrivateJwk& jwk);

PublicJwk public_key_to_jwk(const PublicKey& key);
// The private JWK of a key: its public point's x and y, and d.
PrivateJwk secret_key_to_jwk(const SecretKey& key);

}  // namespace halvern::link
