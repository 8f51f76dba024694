// The devices a supervisor's machine knows: those of which the supervisor
// has approved a push, by device id and public key. The host
// keeps room for them when strangers crowd it. Kept in a file of its own
// beside the node identity, private to its owner.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "link/jwk.hpp"

namespace halvern::link {

struct KnownDevice {
    std::string device_id;  // "deviceId"
    PublicJwk public_jwk;   // "publicJwk"

    bool operator==(const KnownDevice&) const = default;
};

// The most devices the file keeps; the one approved longest ago goes first.
// A unit has a few dozen devices at most.
inline constexpr std::size_t max_known_devices = 1000;

// Oldest approval first.
struct KnownDevices {
    std::vector<KnownDevice> devices;

    // The id with this very key: an id alone could be claimed by another key
    // only through a hash collision, but the key costs nothing to compare.
    bool contains(std::string_view device_id, const PublicJwk& public_jwk) const;
};

// "supervisor-link-known-devices.json" in the data folder.
std::filesystem::path known_devices_path(const std::filesystem::path& data_dir);

// {"devices": [{"deviceId": ..., "publicJwk": {...}}, ...]}, two-space indent.
std::string known_devices_text(const KnownDevices& known);
Result<KnownDevices> known_devices_from_json(std::string_view text);

// The file's devices; none when there is nothing at the path yet. A file
// that cannot be read (read_identity_text's rules: a regular file of the
// user's own, at most 1 MiB) fails with "bad known devices file: " and the
// reason, so that it is never written over with a shorter list.
Result<KnownDevices> load_known_devices(const std::filesystem::path& path);
// Written whole and renamed into place, 0600.
Status save_known_devices(const std::filesystem::path& path, const KnownDevices& known);

// Moves the device to the newest place (adding it when new, dropping the
// oldest beyond max_known_devices). Answers whether the list changed.
bool remember_known_device(KnownDevices& known, KnownDevice device);

}  // namespace halvern::link
