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

// The most an identity or known devices file may hold; what we write stays
// far below (a thousand known devices take about 250 KiB).
inline constexpr std::size_t max_stored_file_bytes = 1 << 20;

// The file's whole text as UTF-8, read only when the entry at the path is
// itself a regular file of the user's own of at most max_stored_file_bytes:
// a link is not followed, a FIFO's writer not waited for, and nothing is
// read of what is refused. Such a file that others may read or write is
// first restricted to its owner, since it holds a private key. Fails with
// "<path> is a symbolic link, not a regular file" (or a FIFO, a device, a
// socket), "<path> belongs to another user", "<path> is larger than 1 MiB",
// the operating system's description (a folder, a missing file) or "the
// file is not UTF-8 text"; a file that fails is left as it is.
Result<std::string> read_identity_text(const std::filesystem::path& path);

// Replaces the file with `text` so that a crash or a full disk leaves either
// the old file or the new one: a private (0600) temporary file in the same
// folder, written and flushed to disk, then renamed over the path. Fails
// with the operating system's description.
Status write_identity_text(const std::filesystem::path& path, std::string_view text);

}  // namespace halvern::link
