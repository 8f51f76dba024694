/*
 * Moves P-256 keys between their JSON Web Key texts and the key types that do the cryptography,
 * and derives ids from the public texts. Reading JSON only fills text members; a value is decoded
 * and checked when public_key_from_jwk or secret_key_from_jwk is called. Thumbprints and ids work
 * on the texts alone, so they can be made for a record that is no valid key. Keys turned into JWKs
 * use the same unpadded base64url that the decoding expects.
 */
#include "link/jwk.hpp"

#include <botan/mem_ops.h>

#include "base/base64.hpp"
#include "link/botan_support.hpp"
#include "link/hex.hpp"

namespace halvern::link {

namespace {

// The JWK members in order; the public key has the first four.
constexpr wire::Member jwk_members[] = {{"kty"}, {"crv"}, {"x"}, {"y"}, {"d"}};

// Member i of jwk_members is stored through slots[i], so `slots` needs at least `count` pointers
// in that table's order. A count of 4 ends the table before "d", so a public key has no slot for
// it.
wire::Read<void> read_jwk_members(json::Reader& reader, std::string_view name, std::size_t count,
                                  std::string* const* slots) {
    return wire::read_record(reader, name, std::span(jwk_members, count),
                             [&](std::size_t index, json::Reader& r) -> wire::Read<void> {
                                 auto text = wire::read_text(r);
                                 if (!text) return text.failure();
                                 *slots[index] = std::move(*text);
                                 return {};
                             });
}

std::string base64url(std::span<const std::uint8_t> bytes) { return encode_base64(BASE64URL_UNPADDED, bytes); }

Result<std::vector<std::uint8_t>> decode_base64url(std::string_view text) {
    auto bytes = decode_base64(BASE64URL_UNPADDED, text);
    if (!bytes) return fail("bad base64url: " + bytes.error().text);
    return std::move(*bytes);
}

}  // namespace

void PublicJwk::to_json(std::string& out) const {
    wire::ObjectWriter(out).text("kty", kty).text("crv", crv).text("x", x).text("y", y).close();
}

std::string PublicJwk::to_json_text() const {
    std::string out;
    to_json(out);
    return out;
}

wire::Read<PublicJwk> PublicJwk::from_json(json::Reader& reader) {
    PublicJwk key;
    std::string* slots[] = {&key.kty, &key.crv, &key.x, &key.y};
    if (auto read = read_jwk_members(reader, "struct PublicJwk", 4, slots); !read) return read.failure();
    return key;
}

wire::Read<PrivateJwk> PrivateJwk::from_json(json::Reader& reader) {
    PrivateJwk key;
    std::string* slots[] = {&key.kty, &key.crv, &key.x, &key.y, &key.d};
    if (auto read = read_jwk_members(reader, "struct PrivateJwk", 5, slots); !read) return read.failure();
    return key;
}

std::string jwk_thumbprint(const PublicJwk& jwk) {
    // RFC 7638 order; the texts go in as they are, unescaped, so the digest
    // depends on nothing but the four texts.
    std::string canonical = "{\"crv\":\"" + jwk.crv + "\",\"kty\":\"" + jwk.kty + "\",\"x\":\"" + jwk.x +
                            "\",\"y\":\"" + jwk.y + "\"}";
    return to_hex(detail::sha256(canonical));
}

std::string key_id_from_jwk(const PublicJwk& jwk, std::string_view kind) {
    // Of the 64 hex digits 16 are kept, which is 64 of the digest's 256 bits.
    return std::string(kind) + "-" + jwk_thumbprint(jwk).substr(0, 16);
}

Result<PublicKey> public_key_from_jwk(const PublicJwk& jwk) {
    if (jwk.kty != "EC" || jwk.crv != "P-256") return fail("unsupported JWK kty/crv: " + jwk.kty + "/" + jwk.crv);
    auto x = decode_base64url(jwk.x);
    if (!x) return x.failure();
    auto y = decode_base64url(jwk.y);
    if (!y) return y.failure();
    // The fixed-size spans below assume 32 bytes without checking, so this test must come first. A
    // coordinate whose leading zero byte was dropped decodes to 31 bytes and is refused, not
    // padded.
    if (x->size() != 32 || y->size() != 32) return fail("JWK x/y must be 32 bytes each");
    // Two numbers of the right length need not form a usable point, so this step can still fail.
    auto key = PublicKey::from_coordinates(std::span<const std::uint8_t, 32>(x->data(), 32),
                                           std::span<const std::uint8_t, 32>(y->data(), 32));
    if (!key) return fail("bad P-256 point: " + key.error());
    return std::move(*key);
}

Result<SecretKey> secret_key_from_jwk(const PrivateJwk& jwk) {
    auto d = decode_base64url(jwk.d);
    if (!d) return d.failure();
    if (d->size() != 32) {
        // The decoded bytes are wiped even when their length is wrong, since they may be most of a
        // real secret; freeing the vector alone would leave them in memory.
        Botan::secure_scrub_memory(d->data(), d->size());
        return fail("JWK d must be 32 bytes");
    }
    auto key = SecretKey::from_bytes(std::span<const std::uint8_t, 32>(d->data(), 32));
    // Wiped before the result is looked at, so success and failure both leave no decoded copy in
    // this buffer.
    Botan::secure_scrub_memory(d->data(), d->size());
    if (!key) return fail("bad P-256 scalar: " + key.error());
    return std::move(*key);
}

PublicJwk public_key_to_jwk(const PublicKey& key) {
    return PublicJwk{"EC", "P-256", base64url(key.x()), base64url(key.y())};
}

PrivateJwk secret_key_to_jwk(const SecretKey& key) {
    const PublicKey& point = key.public_key();
    // x and y come from the key's own public point, so they match `d` by construction.
    return PrivateJwk{"EC", "P-256", base64url(point.x()), base64url(point.y()), base64url(key.scalar())};
}

}  // namespace halvern::link
