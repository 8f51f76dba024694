// The link's long-term and ephemeral keys: P-256 public points and secret
// scalars as plain values. The arithmetic behind them is Botan's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace halvern::link {

inline constexpr std::size_t p256_scalar_bytes = 32;
using Bytes32 = std::array<std::uint8_t, 32>;

// A point on P-256 (never the point at infinity), by its affine coordinates,
// each 32 bytes big-endian. Only the functions below make one, so a
// PublicKey always lies on the curve.
class PublicKey {
public:
    // The point (x, y); fails with "crypto error" when it is not on the curve.
    static Result<PublicKey> from_coordinates(std::span<const std::uint8_t, 32> x, std::span<const std::uint8_t, 32> y);

    const Bytes32& x() const { return x_; }
    const Bytes32& y() const { return y_; }
    bool operator==(const PublicKey&) const = default;

private:
    PublicKey() = default;
    friend class SecretKey;
    Bytes32 x_{};
    Bytes32 y_{};
};

// A secret scalar d with 0 < d < n (the group order), 32 bytes big-endian,
// and its public point d·G. The scalar is overwritten with zeros when the
// key is dropped.
class SecretKey {
public:
    // A new key: 32 bytes from the random source, drawn again until the
    // number they spell is in range.
    static SecretKey generate();
    // The scalar of these 32 bytes; fails with "crypto error" when it is 0
    // or not below n.
    static Result<SecretKey> from_bytes(std::span<const std::uint8_t, 32> scalar);

    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other);
    ~SecretKey();

    const Bytes32& scalar() const { return scalar_; }
    const PublicKey& public_key() const { return public_key_; }

private:
    SecretKey() = default;
    Bytes32 scalar_{};
    PublicKey public_key_;
};

}  // namespace halvern::link
