// The identity file of a supervisor-link device or node: its P-256 key pair
// as JSON Web Keys and the node ids pinned per link address. The reader keeps
// the key members as text; decoding and checking them is the loader's work.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace halvern::records {

struct PublicJwk {
    std::string kty;
    std::string crv;
    std::string x;
    std::string y;

    bool operator==(const PublicJwk&) const = default;
};

struct PrivateJwk {
    std::string kty;
    std::string crv;
    std::string x;
    std::string y;
    std::string d;

    bool operator==(const PrivateJwk&) const = default;
};

struct DeviceKey {
    PublicJwk public_jwk;    // "publicJwk"
    PrivateJwk private_jwk;  // "privateJwk"

    bool operator==(const DeviceKey&) const = default;
};

struct IdentityFile {
    DeviceKey device_key;                     // "deviceKey"
    std::map<std::string, std::string> pins;  // link address -> pinned node id, ascending by address

    bool operator==(const IdentityFile&) const = default;
};

// Reads the whole text of an identity file in one pass. Errors end with
// " at line L column C".
Result<IdentityFile> identity_file_from_json(std::string_view text);

// The value that the file holds: deviceKey then pins, each key with kty,
// crv, x, y (and d), pins in ascending order of address.
json::Value to_json(const IdentityFile& record);

}  // namespace halvern::records
