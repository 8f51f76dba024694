// The identity file of a link device or node: its P-256 key pair as JSON Web
// Keys and the node ids pinned per link address. The reader keeps the key
// members as text; decoding and checking them is the loader's work.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "link/jwk.hpp"

namespace halvern::link {

struct DeviceKey {
    PublicJwk public_jwk;    // "publicJwk"
    PrivateJwk private_jwk;  // "privateJwk"

    bool operator==(const DeviceKey&) const = default;
};

// Link address -> node id, ordered by the addresses' bytes.
using PinMap = std::map<std::string, std::string>;

struct IdentityFile {
    DeviceKey device_key;  // "deviceKey"
    PinMap pins;           // "pins"

    bool operator==(const IdentityFile&) const = default;
};

// Reads the whole text of an identity file in one pass: deviceKey required,
// pins optional (absent: none; a repeated address keeps its last node id),
// other members skipped, a repeated member refused. Errors end with
// " at line L column C".
Result<IdentityFile> identity_file_from_json(std::string_view text);

// A JSON Web Key's four common members, in their written order (a private
// key appends its "d").
json::Object jwk_object(const std::string& kty, const std::string& crv, const std::string& x, const std::string& y);

// The file's text: two-space indentation, "name": value, pins in address
// order (an empty map as {}), no line break after the last brace.
std::string identity_file_text(const IdentityFile& file);

// The file's whole text as UTF-8. A file that others may read or write is
// first restricted to its owner, since it holds a private key. Fails with
// the operating system's description (a folder, a missing file) or "stream
// did not contain valid UTF-8".
Result<std::string> read_identity_text(const std::filesystem::path& path);

// Replaces the file with `text` so that a crash or a full disk leaves either
// the old file or the new one: a private (0600) temporary file in the same
// folder, written and flushed to disk, then renamed over the path. Fails
// with the operating system's description.
Status write_identity_text(const std::filesystem::path& path, std::string_view text);

}  // namespace halvern::link
