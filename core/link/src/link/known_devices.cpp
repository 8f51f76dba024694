/*
 * Reads, writes and updates the list of devices a supervisor has approved. Loading turns the
 * file's text into records through two nested readers, and saving builds the same JSON shape and
 * passes it to the identity file writer. Changing the list touches only memory, so a caller has to
 * save after remember_known_device answers true. The order of the vector is the only record of
 * age: the front is the oldest approval and the back the newest, and both the file and the
 * trimming depend on it.
 */
#include "link/known_devices.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "link/identity_file.hpp"
#include "link/wire_json.hpp"

namespace halvern::link {

namespace {

using wire::Read;

Read<KnownDevice> read_known_device(json::Reader& reader) {
    // The order here fixes the index the callback gets: 0 is deviceId, 1 is publicJwk. Reordering
    // the members means reordering the branches too.
    static constexpr wire::Member members[] = {{"deviceId"}, {"publicJwk"}};
    KnownDevice device;
    auto read = wire::read_record(reader, "struct KnownDevice", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        if (index == 0) {
            auto value = wire::read_text(r);
            if (!value) return value.failure();
            device.device_id = std::move(*value);
        } else {
            auto value = PublicJwk::from_json(r);
            if (!value) return value.failure();
            device.public_jwk = std::move(*value);
        }
        return {};
    });
    if (!read) return read.failure();
    return device;
}

Read<KnownDevices> read_known_devices(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"devices"}};
    KnownDevices known;
    // There is one member, so the index is left unnamed; each list element goes through
    // read_known_device, and the first failure ends the whole read.
    auto read = wire::read_record(reader, "struct KnownDevices", members, [&](std::size_t, json::Reader& r) -> Read<void> {
        auto value = records::stored::read_record_list<KnownDevice>(r, read_known_device);
        if (!value) return value.failure();
        known.devices = std::move(*value);
        return {};
    });
    if (!read) return read.failure();
    return known;
}

}  // namespace

bool KnownDevices::contains(std::string_view device_id, const PublicJwk& public_jwk) const {
    return std::any_of(devices.begin(), devices.end(), [&](const KnownDevice& device) {
        return device.device_id == device_id && device.public_jwk == public_jwk;
    });
}

std::filesystem::path known_devices_path(const std::filesystem::path& data_dir) {
    return data_dir / "supervisor-link-known-devices.json";
}

std::string known_devices_text(const KnownDevices& known) {
    json::Array devices;
    devices.reserve(known.devices.size());
    for (const KnownDevice& device : known.devices) {
        const PublicJwk& key = device.public_jwk;
        json::Object entry;
        entry.append("deviceId", device.device_id);
        entry.append("publicJwk", jwk_object(key.kty, key.crv, key.x, key.y));
        devices.push_back(std::move(entry));
    }
    json::Object o;
    o.append("devices", std::move(devices));
    return json::to_pretty(o);
}

Result<KnownDevices> known_devices_from_json(std::string_view text) {
    return wire::read_whole<KnownDevices>(text, read_known_devices);
}

Result<KnownDevices> load_known_devices(const std::filesystem::path& path) {
    // Only when nothing at all is there: a link to nowhere is refused, not
    // taken for no file and replaced.
    std::error_code ec;
    // The error_code overload reports instead of throwing. A status that cannot be determined is
    // not not_found, so it goes on to the read rather than passing for an empty list.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        return KnownDevices{};
    auto text = read_identity_text(path);
    if (!text) return fail("bad known devices file: " + text.error());
    auto known = known_devices_from_json(*text);
    if (!known) return fail("bad known devices file: " + known.error());
    return known;
}

Status save_known_devices(const std::filesystem::path& path, const KnownDevices& known) {
    return write_identity_text(path, known_devices_text(known));
}

bool remember_known_device(KnownDevices& known, KnownDevice device) {
    auto& devices = known.devices;
    // Already the newest: nothing moves, and the caller can skip a save.
    if (!devices.empty() && devices.back() == device) return false;
    // Equality covers id and key together, so the same id with another key stays as a separate
    // entry. With A, B, C held, remembering A gives B, C, A.
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    devices.push_back(std::move(device));
    // Checked after the push, so the new device is never the one dropped. A loaded list of 1005
    // grows to 1006 and loses its 6 oldest.
    if (devices.size() > max_known_devices)
        devices.erase(devices.begin(), devices.begin() + static_cast<std::ptrdiff_t>(devices.size() - max_known_devices));
    return true;
}

}  // namespace halvern::link
