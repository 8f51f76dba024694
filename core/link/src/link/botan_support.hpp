// Internal to the link library: the bridge from its plain key values to
// Botan's objects, and the adapter that gives Botan the program's one
// random source.
#pragma once

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/point_gfp.h>
#include <botan/rng.h>

#include <string_view>

#include "link/p256.hpp"

namespace halvern::link::detail {

const Botan::EC_Group& p256();
Botan::RandomNumberGenerator& random_source();

Botan::PointGFp to_point(const PublicKey& key);
Botan::BigInt to_scalar(const SecretKey& key);

Bytes32 sha256(std::string_view text);

}  // namespace halvern::link::detail
