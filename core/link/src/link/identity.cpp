/*
 * Turns a stored key file into a usable identity, creates that file when none exists, and keeps
 * the pins in step with the disk. Both ways of loading end in device_key_from_jwk, so a freshly
 * made key pair goes through the same conversion as one read back. Reading, parsing and replacing
 * the file are left to the identity file functions. A pin change is made in memory first, and then
 * the whole file is written again.
 */
#include "link/identity.hpp"

#include <system_error>

#include "link/crypto.hpp"

namespace halvern::link {

Result<LinkIdentity> device_key_from_jwk(IdentityFile file, const std::filesystem::path& path, std::string_view kind) {
    auto signing_key = secret_key_from_jwk(file.device_key.private_jwk);
    if (!signing_key) return signing_key.failure();
    // The id has to be computed before the return below moves public_jwk out of the record. With
    // kind "DEV" and a thumbprint starting 0123456789abcdef it is "DEV-0123456789abcdef".
    std::string id = key_id_from_jwk(file.device_key.public_jwk, kind);
    return LinkIdentity{std::move(file.device_key.public_jwk),
                        std::move(file.device_key.private_jwk),
                        std::move(id),
                        path,
                        std::move(*signing_key),
                        std::move(file.pins)};
}

Result<LinkIdentity> load_or_create_identity(const std::filesystem::path& path, std::string_view kind) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present. It then reaches the reader, which refuses it, instead of being replaced by a new
    // key pair.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        auto text = read_identity_text(path);
        if (!text) return text.failure();
        auto file = identity_file_from_json(*text);
        if (!file) return fail("bad identity file: " + file.error());
        return device_key_from_jwk(std::move(*file), path, kind);
    }
    // A folder that cannot be made shows as the write's error below.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    SecretKey key = SecretKey::generate();
    IdentityFile file{DeviceKey{public_key_to_jwk(key.public_key()), secret_key_to_jwk(key)}, {}};
    auto identity = device_key_from_jwk(std::move(file), path, kind);
    if (!identity) return identity.failure();
    // A new identity is handed out only once it is stored; otherwise the next start would make
    // another key and so another id.
    if (auto saved = save_identity_file(*identity); !saved) return saved.failure();
    return identity;
}

Result<LinkIdentity> load_device_identity(const std::filesystem::path& data_dir) {
    return load_or_create_identity(data_dir / device_identity_file_name, device_kind);
}

std::filesystem::path node_identity_path(const std::filesystem::path& data_dir) {
    return data_dir / node_identity_file_name;
}

Status save_identity_file(const LinkIdentity& identity) {
    IdentityFile file{DeviceKey{identity.public_jwk, identity.private_jwk}, identity.pins};
    return write_identity_text(identity.path, identity_file_text(file));
}

Status check_or_pin_node(LinkIdentity& identity, const std::string& address, std::string_view node_id) {
    auto pinned = identity.pins.find(address);
    if (pinned != identity.pins.end()) {
        if (constant_time_equal(pinned->second, node_id)) return {};
        return fail("NODE_PIN_MISMATCH");
    }
    // Reached only for an address without a pin, so an existing pin is never overwritten here.
    identity.pins.emplace(address, std::string(node_id));
    return save_identity_file(identity);
}

Status remove_pin(LinkIdentity& identity, const std::string& address) {
    identity.pins.erase(address);
    return save_identity_file(identity);
}

}  // namespace halvern::link
