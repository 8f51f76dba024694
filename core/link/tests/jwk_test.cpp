// P-256 keys as JWKs: thumbprints and ids, and every check made when a key
// is read from a peer or a file.
#include <gtest/gtest.h>

#include "link/hex.hpp"
#include "link/jwk.hpp"

namespace halvern::link {
namespace {

// The example key of RFC 7515, appendix A.3.
const PublicJwk example_public{"EC", "P-256", "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",
                               "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"};
// The private scalar that belongs to example_public. The round trip relies on the pair matching,
// because it compares the public key derived from this d with the one read from x and y.
const std::string example_d = "jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI";

// Holds the public members at the example key's values so that only d varies between cases. A
// refusal in the secret key tests can then come from d alone.
PrivateJwk with_d(std::string d) {
    return PrivateJwk{example_public.kty, example_public.crv, example_public.x, example_public.y, std::move(d)};
}

TEST(Thumbprint, KnownAnswerAndIds) {
    PublicJwk letters{"EC", "P-256", "a", "b"};
    EXPECT_EQ(jwk_thumbprint(letters), "44380d4580dbefd8db93e3fe6a3267319ba67c38abe5ab2d45a43a1fec623823");
    // An id is the kind's prefix followed by the first 16 of the thumbprint's 64 hex digits, so
    // 44380d4580dbefd8 is shared by both kinds and only the prefix tells them apart.
    EXPECT_EQ(key_id_from_jwk(letters, device_kind), "DEV-44380d4580dbefd8");
    EXPECT_EQ(key_id_from_jwk(letters, node_kind), "NODE-44380d4580dbefd8");
    // The thumbprint needs no valid key; reading it as a key does.
    EXPECT_EQ(public_key_from_jwk(letters).error(), "bad base64url: Encoded text cannot have a 6-bit remainder.");
    // Member texts go in unescaped: a quote changes the hashed text as it stands.
    EXPECT_NE(jwk_thumbprint(PublicJwk{"EC", "P-256", "a\"", "b"}), jwk_thumbprint(letters));
}

// Reads and writes both halves of the key and compares the texts exactly, so the writer must
// produce the same unpadded base64url that the reader accepts.
TEST(PublicKeyFromJwk, ExampleKeyRoundTrips) {
    auto key = public_key_from_jwk(example_public);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(public_key_to_jwk(*key), example_public);
    auto secret = secret_key_from_jwk(with_d(example_d));
    ASSERT_TRUE(secret.ok()) << secret.error();
    // Reading a private JWK looks at d alone, so this comparison is what ties d to the point given
    // by x and y.
    EXPECT_EQ(secret->public_key(), *key);
    // The x and y expected here have to be worked out from d when the key is written, since
    // reading did not take them from the JWK.
    EXPECT_EQ(secret_key_to_jwk(*secret), with_d(example_d));
}

TEST(PublicKeyFromJwk, Refusals) {
    const std::string& x = example_public.x;
    const std::string& y = example_public.y;
    // y + 1 is off the curve for this x.
    std::string off_curve_y = y;
    // A 32-byte value fills 42 symbols and four bits of the 43rd, whose last two bits must be
    // zero. Both Q and A meet that, so the text still decodes to 32 bytes and only the curve check
    // can refuse it. Here the final 0 becomes Q, which turns the low four bits from 13 into 4; the
    // conditional guarantees a change whatever symbol y ends in.
    off_curve_y[42] = off_curve_y[42] == 'Q' ? 'A' : 'Q';
    // The field prime p as x: a coordinate outside the field.
    const std::string p_x = "_____wAAAAEAAAAAAAAAAAAAAAD_______________8";
    // The rows follow the stages of reading: curve names, base64url, length, then the point
    // itself. The numbers in the base64url errors are decimal character codes with offsets from
    // zero: 43 is +, 47 is / and 86 is V. The row ending in V fails because V sets one of the two
    // spare bits that the original U leaves at zero.
    struct Case {
        PublicJwk jwk;
        std::string error;
    } cases[] = {
        {{"ec", "P-256", x, y}, "unsupported JWK kty/crv: ec/P-256"},
        {{"EC", "P-384", x, y}, "unsupported JWK kty/crv: EC/P-384"},
        {{"EC", "p-256", x, y}, "unsupported JWK kty/crv: EC/p-256"},
        {{"EC", "P-256", "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU=", y}, "bad base64url: Invalid padding"},
        {{"EC", "P-256", "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVE+", y}, "bad base64url: Invalid byte 43, offset 42."},
        {{"EC", "P-256", x, "x/FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"}, "bad base64url: Invalid byte 47, offset 1."},
        {{"EC", "P-256", "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEV", y},
         "bad base64url: Invalid last symbol 86, offset 42."},
        {{"EC", "P-256", "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVA", y}, "JWK x/y must be 32 bytes each"},  // 31 bytes
        {{"EC", "P-256", x.substr(0, 40), y}, "JWK x/y must be 32 bytes each"},  // 30 bytes
        {{"EC", "P-256", x + "AAAA", y}, "JWK x/y must be 32 bytes each"},
        {{"EC", "P-256", x, ""}, "JWK x/y must be 32 bytes each"},
        {{"EC", "P-256", x, off_curve_y}, "bad P-256 point: crypto error"},
        {{"EC", "P-256", p_x, y}, "bad P-256 point: crypto error"},
        {{"EC", "P-256", std::string(43, 'A'), std::string(43, 'A')}, "bad P-256 point: crypto error"},
    };
    for (const auto& c : cases) {
        // The error is compared whole, so rewording a message in the reader means changing this
        // table too.
        auto r = public_key_from_jwk(c.jwk);
        ASSERT_FALSE(r.ok()) << c.jwk.x << " " << c.jwk.y;
        EXPECT_EQ(r.error(), c.error) << c.jwk.kty << " " << c.jwk.x;
    }
}

// A scalar is accepted from 1 to n - 1. The table tries both ends of that range, the values just
// outside it and the largest 32-byte number, then faults in the encoding and the length.
TEST(SecretKeyFromJwk, Refusals) {
    // n, n - 1 and 0 as 32-byte big-endian scalars in base64url.
    const std::string n = "_____wAAAAD__________7zm-q2nF56E87nKwvxjJVE";
    // Differs from n only in the last symbol: E carries the low four bits 0001 and A carries 0000,
    // so the value is exactly one less.
    const std::string n_minus_1 = "_____wAAAAD__________7zm-q2nF56E87nKwvxjJVA";
    // 43 symbols of six zero bits give 256 bits and two spare ones, so this decodes to 32 zero
    // bytes and passes the length check before the scalar is refused.
    const std::string zero(43, 'A');
    struct Case {
        std::string d;
        std::string error;  // empty: accepted
    } cases[] = {
        {zero, "bad P-256 scalar: crypto error"},
        {n, "bad P-256 scalar: crypto error"},
        {"__________________________________________8", "bad P-256 scalar: crypto error"},
        {n_minus_1, ""},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAE", ""},
        {example_d + "=", "bad base64url: Invalid padding"},
        {example_d.substr(0, 40), "JWK d must be 32 bytes"},
        {"", "JWK d must be 32 bytes"},
        {"jpsQ nGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI", "bad base64url: Invalid byte 32, offset 4."},
    };
    for (const auto& c : cases) {
        auto r = secret_key_from_jwk(with_d(c.d));
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on an accepted key.
            EXPECT_TRUE(r.ok()) << c.d << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.d;
            EXPECT_EQ(r.error(), c.error) << c.d;
        }
    }
    // Only d is examined: kty, crv, x and y of a private JWK are not.
    EXPECT_TRUE(secret_key_from_jwk(PrivateJwk{"RSA", "", "", "", example_d}).ok());
}

// The reader takes an object with its keys in any order, ignoring unknown ones, or an array with
// the members in declared order. Missing and repeated members are refused.
TEST(JwkText, CompactFormAndReader) {
    EXPECT_EQ(PublicJwk({"EC", "P-256", "a", "b"}).to_json_text(), R"({"kty":"EC","crv":"P-256","x":"a","y":"b"})");
    struct Case {
        std::string text;
        std::string error;  // empty: reads as EC/P-256/a/b
    } cases[] = {
        {R"({"y":"b","x":"a","crv":"P-256","kty":"EC","use":"sig"})", ""},
        {R"(["EC","P-256","a","b"])", ""},
        {R"({"kty":"EC","crv":"P-256","x":"a"})", "missing field `y` at line 1 column 33"},
        {R"({"kty":"EC","kty":"EC","crv":"P-256","x":"a","y":"b"})", "duplicate field `kty` at line 1 column 18"},
        {R"(["EC","P-256","a"])", "invalid length 3, expected struct PublicJwk with 4 elements at line 1 column 17"},
        {R"("EC")", "invalid type: string \"EC\", expected struct PublicJwk at line 1 column 4"},
        {R"({"kty":1,"crv":"P-256","x":"a","y":"b"})", "invalid type: integer `1`, expected a string at line 1 column 8"},
    };
    for (const auto& c : cases) {
        // Passes from_json as the reader of one value within the whole text. Errors are compared
        // together with their line and column, so a change in where the reader stops shows up here
        // as well.
        auto r = wire::read_whole<PublicJwk>(c.text, PublicJwk::from_json);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
            EXPECT_EQ(*r, (PublicJwk{"EC", "P-256", "a", "b"}));
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace halvern::link
