// A machine's long-term link identity: its key pair, the id made from it,
// and (for a handler's device) the node ids it pinned on first contact.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "link/identity_file.hpp"
#include "link/jwk.hpp"
#include "link/p256.hpp"

namespace halvern::link {

inline constexpr const char* device_identity_file_name = "supervisor-link-identity.json";
inline constexpr const char* node_identity_file_name = "supervisor-link-node-identity.json";

// Owned by its loader's caller and used from one task at a time; changed only
// by check_or_pin_node and remove_pin.
struct LinkIdentity {
    PublicJwk public_jwk;    // as stored
    PrivateJwk private_jwk;  // as stored
    std::string id;          // from public_jwk and the kind
    std::filesystem::path path;
    // The scalar of private_jwk.d with its own public point. It is not
    // compared with public_jwk: a file whose two disagree loads, and its
    // signatures then fail at the peer.
    SecretKey signing_key;
    PinMap pins;
};

// Reads the identity file at `path`, or, when nothing is there, makes a new
// key pair and writes the file (creating its folder). A file that exists is
// never rewritten here, nor repaired when it fails to read. Fails with the
// read's error, "bad identity file: " and the reader's error, the texts of
// secret_key_from_jwk, or the write's error for a new identity.
Result<LinkIdentity> load_or_create_identity(const std::filesystem::path& path, std::string_view kind);

// The device identity ("DEV") in supervisor-link-identity.json of the data
// folder; the commands layer resolves the folder.
Result<LinkIdentity> load_device_identity(const std::filesystem::path& data_dir);
// supervisor-link-node-identity.json in the data folder (loaded with "NODE").
std::filesystem::path node_identity_path(const std::filesystem::path& data_dir);

// Builds the identity of a file's record; used by load_or_create_identity.
Result<LinkIdentity> device_key_from_jwk(IdentityFile file, const std::filesystem::path& path, std::string_view kind);

// Writes the whole file: the two stored JWKs and the pins. Members of a read
// file that the layout does not name are not kept.
Status save_identity_file(const LinkIdentity& identity);

// Trust on first use, after the node's hello has passed its checks: a
// pinned address must answer with the same node id ("NODE_PIN_MISMATCH"
// otherwise, nothing changed); an address not yet pinned is pinned and the
// file saved (when the save fails, the pin stays in memory).
Status check_or_pin_node(LinkIdentity& identity, const std::string& address, std::string_view node_id);

// Removes the pin of exactly this address, if any, and saves the file.
Status remove_pin(LinkIdentity& identity, const std::string& address);

}  // namespace halvern::link
