/*
 * Makes and checks P-256 keys, and holds the conversions between their 32-byte big-endian fields
 * and Botan's numbers and points. Public keys are accepted only after a range and curve check.
 * Secret keys, generated or supplied, go through from_bytes, which checks the scalar and derives
 * the public half, so both halves match. Failures carry the same "crypto error" text whichever
 * check refused.
 */
#include "link/p256.hpp"

#include <botan/hash.h>
#include <botan/mem_ops.h>

#include <algorithm>

#include "base/random.hpp"
#include "link/botan_support.hpp"

namespace halvern::link {

namespace detail {

namespace {

// Botan asks for a generator wherever it may need randomness (key objects,
// blinding); every byte it draws comes from the program's one source.
class ProgramRandom final : public Botan::RandomNumberGenerator {
public:
    void randomize(std::uint8_t output[], std::size_t length) override { random_bytes(output, length); }
    bool accepts_input() const override { return false; }
    void add_entropy(const std::uint8_t[], std::size_t) override {}
    std::string name() const override { return "program random source"; }
    void clear() override {}
    bool is_seeded() const override { return true; }
};

// Encodes at full width with leading zeros: a coordinate that fits in 31 bytes gets one zero byte
// in front, so the field positions never shift.
void write_fixed(const Botan::BigInt& n, Bytes32& out) { n.binary_encode(out.data(), out.size()); }

}  // namespace

const Botan::EC_Group& p256() {
    // Built on first use and shared afterwards; the language makes this initialisation happen once
    // even with several threads.
    static const Botan::EC_Group group("secp256r1");
    return group;
}

Botan::RandomNumberGenerator& random_source() {
    // One generator per thread, so the reference should not be handed to another thread, where it
    // could outlive its owner.
    thread_local ProgramRandom rng;
    return rng;
}

Botan::PointGFp to_point(const PublicKey& key) {
    return p256().point(Botan::BigInt(key.x().data(), key.x().size()), Botan::BigInt(key.y().data(), key.y().size()));
}

Botan::BigInt to_scalar(const SecretKey& key) { return Botan::BigInt(key.scalar().data(), key.scalar().size()); }

Bytes32 sha256(std::string_view text) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    Bytes32 out;
    hash->final(out.data());
    return out;
}


}  // namespace detail

Result<PublicKey> PublicKey::from_coordinates(std::span<const std::uint8_t, 32> x, std::span<const std::uint8_t, 32> y) {
    PublicKey key;
    std::copy(x.begin(), x.end(), key.x_.begin());
    std::copy(y.begin(), y.end(), key.y_.begin());
    // Botan reports bad input by throwing; here that becomes the same failure as a refused check.
    try {
        const auto& group = detail::p256();
        Botan::BigInt bx(key.x_.data(), key.x_.size());
        Botan::BigInt by(key.y_.data(), key.y_.size());
        // Coordinates must be field elements; a point made of them must lie on
        // the curve (the group has cofactor 1, so that is the whole check).
        if (bx >= group.get_p() || by >= group.get_p()) return fail("crypto error");
        if (!group.point(bx, by).on_the_curve()) return fail("crypto error");
    } catch (const std::exception&) {
        return fail("crypto error");
    }
    return key;
}

SecretKey SecretKey::generate() {
    // A draw outside the valid range is thrown away and drawn again. Reducing it modulo the order
    // instead would make some scalars likelier than others. The local bytes are wiped on each
    // round, accepted or not.
    while (true) {
        Bytes32 bytes;
        random_bytes(bytes.data(), bytes.size());
        auto key = from_bytes(bytes);
        Botan::secure_scrub_memory(bytes.data(), bytes.size());
        if (key) return std::move(*key);
    }
}

Result<SecretKey> SecretKey::from_bytes(std::span<const std::uint8_t, 32> scalar) {
    const auto& group = detail::p256();
    Botan::BigInt d(scalar.data(), scalar.size());
    // A valid scalar runs from 1 to the group order minus 1; zero would give the point at
    // infinity, which has no affine coordinates to store.
    if (d.is_zero() || d >= group.get_order()) return fail("crypto error");
    SecretKey key;
    std::copy(scalar.begin(), scalar.end(), key.scalar_.begin());
    std::vector<Botan::BigInt> workspace;
    // The blinded multiplication draws random bytes to mask the scalar, but the resulting point
    // depends on the scalar alone.
    Botan::PointGFp point = group.blinded_base_point_multiply(d, detail::random_source(), workspace);
    detail::write_fixed(point.get_affine_x(), key.public_key_.x_);
    detail::write_fixed(point.get_affine_y(), key.public_key_.y_);
    return key;
}

SecretKey& SecretKey::operator=(const SecretKey& other) {
    scalar_ = other.scalar_;
    public_key_ = other.public_key_;
    return *this;
}

// Each copy wipes its own scalar; the scrub is a Botan call because a plain fill before
// destruction may be optimised away.
SecretKey::~SecretKey() { Botan::secure_scrub_memory(scalar_.data(), scalar_.size()); }

}  // namespace halvern::link
