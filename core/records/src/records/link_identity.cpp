/*
 * Reads a supervisor-link identity file from JSON text and builds the JSON value it is saved from.
 * Reading goes from the outside in: the file, then its device key, then the two JWKs, all drawing
 * on one reader that moves forward through the text. Each level fills a local record and hands it
 * up only when complete, so the first failure ends the read and no half-filled record gets out.
 * Writing uses the same member names, so a renamed member must change on both sides.
 */
#include "records/link_identity.hpp"

#include "records/stored_text.hpp"

namespace halvern::records {

namespace {

using stored::Read;

// The JWK members in order; the public key has the first four.
constexpr stored::Member jwk_members[] = {{"kty"}, {"crv"}, {"x"}, {"y"}, {"d"}};

// The count picks how many leading entries of the member table apply, and slots must hold at least
// that many pointers in the table's order. With a count of 4, index 2 is "x" and its text lands in
// slots[2]; with 5, index 4 is "d".
Read<void> read_jwk_members(json::Reader& reader, std::string_view name, std::size_t count, std::string* const* slots) {
    return stored::read_record(reader, name, std::span(jwk_members, count),
                               [&](std::size_t index, json::Reader& r) -> Read<void> {
                                   auto text = stored::read_text(r);
                                   if (!text) return text.failure();
                                   *slots[index] = std::move(*text);
                                   return {};
                               });
}

Read<PublicJwk> read_public_jwk(json::Reader& reader) {
    PublicJwk key;
    // These point into the local key, so they must be used up before it is returned.
    std::string* slots[] = {&key.kty, &key.crv, &key.x, &key.y};
    if (auto read = read_jwk_members(reader, "struct PublicJwk", 4, slots); !read) return read.failure();
    return key;
}

Read<PrivateJwk> read_private_jwk(json::Reader& reader) {
    PrivateJwk key;
    std::string* slots[] = {&key.kty, &key.crv, &key.x, &key.y, &key.d};
    if (auto read = read_jwk_members(reader, "struct PrivateJwk", 5, slots); !read) return read.failure();
    return key;
}

Read<DeviceKey> read_device_key(json::Reader& reader) {
    static constexpr stored::Member members[] = {{"publicJwk"}, {"privateJwk"}};
    DeviceKey key;
    auto read = stored::read_record(reader, "struct DeviceKey", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        // The index is the position in the members table above. The else branch takes whatever is
        // not 0, so a third member would need a branch of its own.
        if (index == 0) {
            auto value = read_public_jwk(r);
            if (!value) return value.failure();
            key.public_jwk = std::move(*value);
        } else {
            auto value = read_private_jwk(r);
            if (!value) return value.failure();
            key.private_jwk = std::move(*value);
        }
        return {};
    });
    if (!read) return read.failure();
    return key;
}

Read<IdentityFile> read_identity_file(json::Reader& reader) {
    // Only the pins are marked as defaulted. The record starts with an empty map, and that is what
    // stays when the callback is not run for them.
    static constexpr stored::Member members[] = {{"deviceKey"}, {"pins", stored::Presence::Defaulted}};
    IdentityFile file;
    auto read =
        stored::read_record(reader, "struct IdentityFile", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
            if (index == 0) {
                auto value = read_device_key(r);
                if (!value) return value.failure();
                file.device_key = std::move(*value);
            } else {
                auto value = stored::read_text_map(r);
                if (!value) return value.failure();
                file.pins = std::move(*value);
            }
            return {};
        });
    if (!read) return read.failure();
    return file;
}

json::Object jwk_object(const std::string& kty, const std::string& crv, const std::string& x, const std::string& y) {
    json::Object o;
    o.append("kty", kty);
    o.append("crv", crv);
    o.append("x", x);
    o.append("y", y);
    return o;
}

}  // namespace

Result<IdentityFile> identity_file_from_json(std::string_view text) {
    return stored::read_whole_text<IdentityFile>(text, read_identity_file);
}

json::Value to_json(const IdentityFile& r) {
    const auto& pub = r.device_key.public_jwk;
    const auto& priv = r.device_key.private_jwk;
    json::Object private_key = jwk_object(priv.kty, priv.crv, priv.x, priv.y);
    // Appended after the four shared members, which keeps "d" last, as in the member table.
    private_key.append("d", priv.d);
    json::Object device_key;
    device_key.append("publicJwk", jwk_object(pub.kty, pub.crv, pub.x, pub.y));
    device_key.append("privateJwk", std::move(private_key));
    json::Object pins;
    for (const auto& [address, node_id] : r.pins) pins.append(address, node_id);
    json::Object o;
    o.append("deviceKey", std::move(device_key));
    o.append("pins", std::move(pins));
    return o;
}

}  // namespace halvern::records
