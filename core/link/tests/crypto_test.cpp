// The link's cryptography: known-answer vectors of the standards, the
// encodings the peer expects, and every refusal with its text.
#include <gtest/gtest.h>

#include <botan/aead.h>

#include <set>

#include "link/crypto.hpp"
#include "link/hex.hpp"
#include "link_test_support.hpp"

namespace halvern::link {
namespace {

// Unwraps the result without a check, so it suits only hex known to be well formed; a case that
// expects a refusal calls from_hex itself.
std::vector<std::uint8_t> bytes(std::string_view hex) { return from_hex(hex).value(); }

// The scalar must be given as 64 digits: the fixed-size span is laid over 32 decoded bytes without
// looking at the vector's size. The vector is a named local so that it outlives the span.
SecretKey key_of(std::string_view scalar_hex) {
    auto b = bytes(scalar_hex);
    return SecretKey::from_bytes(std::span<const std::uint8_t, 32>(b.data(), 32)).value();
}

std::string upper(std::string s) {
    // std::toupper takes an int in the range of unsigned char, so a char that may be negative is
    // cast first. Digits pass unchanged, and hex keeps its value.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// RFC 6979, A.2.5: P-256 with SHA-256.
constexpr std::string_view rfc6979_key = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";

TEST(Signatures, Rfc6979KnownAnswers) {
    SecretKey key = key_of(rfc6979_key);
    // The public point is checked before any signature, so a wrong step from scalar to point shows
    // up here and not as a puzzling signature mismatch.
    EXPECT_EQ(to_hex(key.public_key().x()), "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6");
    EXPECT_EQ(to_hex(key.public_key().y()), "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    struct Case {
        std::string_view message, r, s;
    } cases[] = {
        // s of "sample" lies above n/2 and stays as it comes.
        {"sample", "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
         "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
        {"test", "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
         "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
    };
    for (const auto& c : cases) {
        // An exact comparison is possible because the nonce is derived from key and message
        // instead of drawn at random. The text is r and s joined, 64 digits each, with no framing
        // between them.
        std::string sig = sign_text_hex(key, c.message);
        EXPECT_EQ(sig, std::string(c.r) + std::string(c.s)) << c.message;
        EXPECT_TRUE(verify_text_signature(key.public_key(), c.message, sig).ok());
    }
}

TEST(Signatures, VerifyRefusals) {
    SecretKey key = key_of(rfc6979_key);
    // A valid key that did not make the signature, for the case where only the key is wrong.
    SecretKey other = SecretKey::generate();
    const std::string text = "proof text";
    const std::string sig = sign_text_hex(key, text);
    // Two numbers of 32 bytes make 128 digits. The cases below cut at digit 64, between r and s,
    // so a different size has to stop the test here.
    ASSERT_EQ(sig.size(), 128u);
    EXPECT_EQ(sign_text_hex(key, text), sig);  // deterministic
    EXPECT_TRUE(verify_text_signature(key.public_key(), text, upper(sig)).ok());

    // The order of the P-256 group. Valid r and s run from 1 to n - 1, so zero and n are the
    // nearest values outside at either end, and each is tried in both places.
    const std::string n = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
    const std::string zeros(64, '0');
    // The start of each error tells which stage refused: reading the hex, taking the bytes as a
    // signature, or the verification itself. 126 digits are 63 bytes and 130 are 65, both good hex
    // of a wrong length; 127 digits already fail as hex. The empty text is good hex for no bytes,
    // so it fails at the second stage.
    struct Case {
        // A pointer, so the table copies no key; what it points to must last until the loop below
        // has ended.
        const PublicKey* key;
        std::string text, sig, error;
    } cases[] = {
        {&other.public_key(), text, sig, "sig verify failed: signature error"},
        {&key.public_key(), "proof texT", sig, "sig verify failed: signature error"},
        {&key.public_key(), text, sig.substr(0, 126), "bad sig bytes: signature error"},
        {&key.public_key(), text, sig + "00", "bad sig bytes: signature error"},
        {&key.public_key(), text, zeros + sig.substr(64), "bad sig bytes: signature error"},
        {&key.public_key(), text, sig.substr(0, 64) + zeros, "bad sig bytes: signature error"},
        {&key.public_key(), text, n + sig.substr(64), "bad sig bytes: signature error"},
        {&key.public_key(), text, sig.substr(0, 64) + n, "bad sig bytes: signature error"},
        {&key.public_key(), text, "g" + sig.substr(1), "bad sig hex: Invalid character 'g' at position 0"},
        {&key.public_key(), text, sig.substr(0, 127), "bad sig hex: Odd number of digits"},
        {&key.public_key(), text, "", "bad sig bytes: signature error"},
    };
    for (const auto& c : cases) {
        auto r = verify_text_signature(*c.key, c.text, c.sig);
        // Stops before error() is read from a result that holds none.
        ASSERT_FALSE(r.ok()) << c.sig;
        EXPECT_EQ(r.error(), c.error) << c.sig;
    }
}

TEST(Signatures, HighSIsAccepted) {
    // (r, n - s) verifies exactly when (r, s) does; it is not refused as
    // "high". The "test" vector's s is low, so its mirror is high.
    SecretKey key = key_of(rfc6979_key);
    // Negating s negates the point the verifier computes, and a point and its negative share the x
    // coordinate that r is compared with. That is why both forms verify.
    std::string sig = sign_text_hex(key, "test");
    // The mirrored value below is a constant that fits this s alone, so the test stops if signing
    // gives another. The last digits show the subtraction: 2551 - 0083 = 24ce.
    ASSERT_EQ(sig.substr(64), "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083");
    // n - s, worked out once: n = ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551.
    std::string mirrored = sig.substr(0, 64) + "fe60beeb8bd5d4ec42da6d94b639b6ea5dc07c4cd3965338e6f1887217f424ce";
    EXPECT_TRUE(verify_text_signature(key.public_key(), "test", mirrored).ok());
}

TEST(Hex, EncodesLowerAndDecodesEitherCase) {
    std::vector<std::uint8_t> b{0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(to_hex(b), "000fabff");
    EXPECT_EQ(from_hex("000FaBff").value(), b);
    EXPECT_EQ(from_hex("").value(), std::vector<std::uint8_t>{});
    // Positions count from zero in characters of the text, not in decoded bytes: in "00 1" the
    // blank is at 2, and behind 200000 digits and a '0' the 'G' is at 200001. The byte e9 is not
    // valid UTF-8 here; the message shows it as the character U+00E9, which is c3 a9 in UTF-8. Its
    // literal is split because the 'a' would otherwise be read as part of the escape.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"abc", "Odd number of digits"},
        {"0g", "Invalid character 'g' at position 1"},
        {"zz00", "Invalid character 'z' at position 0"},
        {"00 1", "Invalid character ' ' at position 2"},
        {"00\xe9" "a", "Invalid character '\xc3\xa9' at position 2"},
        {std::string(200000, 'f') + "0G", "Invalid character 'G' at position 200001"},
        {"A" + std::string(200000, '0'), "Odd number of digits"},
    };
    // Only the first 20 characters go into the failure message, as two of the texts are over
    // 200000 long.
    for (const auto& c : cases) EXPECT_EQ(from_hex(c.text).error(), c.error) << c.text.substr(0, 20);
    // Every byte value both ways, many times over.
    std::vector<std::uint8_t> all;
    // 300 rounds of 256 values make 76800 bytes, or 153600 digits, so long inputs are covered as
    // well as each value.
    for (int round = 0; round < 300; ++round)
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    const std::string text = to_hex(all);
    ASSERT_EQ(text.size(), 2 * all.size());
    EXPECT_EQ(text.substr(0, 8), "00010203");
    // Digit 506 starts byte 253, so these eight digits cover fd, fe, ff and the 00 that opens the
    // second round.
    EXPECT_EQ(text.substr(2 * 255 - 4, 8), "fdfeff00");
    EXPECT_EQ(from_hex(text).value(), all);
    EXPECT_EQ(from_hex(upper(text)).value(), all);
}

TEST(KeyDerivation, Rfc5869KnownAnswers) {
    // The input key of both vectors. Their 42 bytes of output are more than one SHA-256 result of
    // 32, so the expansion has to chain a second block.
    auto ikm = std::vector<std::uint8_t>(22, 0x0b);
    // Test case 1: basic.
    EXPECT_EQ(to_hex(hkdf_sha256(ikm, bytes("000102030405060708090a0b0c"), bytes("f0f1f2f3f4f5f6f7f8f9"), 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Test case 3: empty salt and info.
    EXPECT_EQ(to_hex(hkdf_sha256(ikm, {}, {}, 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(KeyDerivation, BothEndsDeriveOneKeyFromTheChallengeText) {
    EphemeralKey host = generate_ephemeral_key();
    EphemeralKey client = generate_ephemeral_key();
    // Each end sees the other's key only in its JWK form, so this also covers the way through the
    // encoding and back.
    auto host_public = public_key_from_jwk(host.public_jwk).value();
    auto client_public = public_key_from_jwk(client.public_jwk).value();
    std::string challenge = random_challenge_hex();

    // Own secret with the other's public key, on both sides: the Diffie-Hellman result is the
    // same, and so is the key if both use the same challenge.
    SessionKey on_host = derive_session_key(host.secret, client_public, challenge);
    SessionKey on_client = derive_session_key(client.secret, host_public, challenge);
    EXPECT_EQ(on_host.bytes, on_client.bytes);

    // The salt is the challenge's characters, not the bytes they spell.
    SharedSecret shared = ecdh_shared_secret(host.secret, client_public);
    std::string_view label = session_key_label;
    // The key put together by hand: the shared secret as input, the challenge's 64 characters as
    // salt, the label as info, 32 bytes out. An end that decoded the challenge first would salt
    // with 32 bytes and get a different key.
    auto expected = hkdf_sha256(shared.bytes,
                                std::span(reinterpret_cast<const std::uint8_t*>(challenge.data()), challenge.size()),
                                std::span(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()), 32);
    EXPECT_EQ(std::vector<std::uint8_t>(on_host.bytes.begin(), on_host.bytes.end()), expected);
    EXPECT_EQ(ecdh_shared_secret(client.secret, host_public).bytes, shared.bytes);

    std::string changed = challenge;
    // Puts in a digit that surely differs, whatever the random one was: 'a' becomes 'b', and
    // anything else becomes 'a'.
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    EXPECT_NE(derive_session_key(host.secret, client_public, changed).bytes, on_host.bytes);
    // Upper case spells the same bytes but is another salt, so a challenge must be passed on
    // letter for letter. That 64 random digits hold no letter at all is too unlikely to matter.
    EXPECT_NE(derive_session_key(host.secret, client_public, upper(challenge)).bytes, on_host.bytes);
}

TEST(KeyDerivation, ChallengesAndEphemeralKeysAreFresh) {
    // A set keeps equal texts once, so a repeated challenge would leave fewer than eight.
    std::set<std::string> challenges;
    for (int i = 0; i < 8; ++i) {
        std::string c = random_challenge_hex();
        ASSERT_EQ(c.size(), 64u);
        EXPECT_EQ(c.find_first_not_of("0123456789abcdef"), std::string::npos);
        challenges.insert(c);
    }
    EXPECT_EQ(challenges.size(), 8u);
    EphemeralKey a = generate_ephemeral_key();
    EphemeralKey b = generate_ephemeral_key();
    EXPECT_NE(a.public_jwk, b.public_jwk);
    EXPECT_NE(a.secret.scalar(), b.secret.scalar());
    for (const auto* k : {&a, &b}) {
        // 32 bytes are 256 bits; at 6 bits a character base64url needs 43 without padding.
        EXPECT_EQ(k->public_jwk.x.size(), 43u);
        auto key = public_key_from_jwk(k->public_jwk);
        ASSERT_TRUE(key.ok()) << key.error();
        // The JWK must lead back to the very key that belongs to the secret, not just to some
        // valid point.
        EXPECT_EQ(*key, k->secret.public_key());
    }
}

TEST(Envelopes, SealAndOpen) {
    SessionKey key = testing::session_key_filled(7);
    std::string payload = R"({"name":"Ada","badge":"","unit":"Rex","nonce":"00"})";
    Envelope first = seal_envelope(key, payload).value();
    Envelope second = seal_envelope(key, payload).value();
    // Each sealing takes a fresh iv, so the same payload under the same key gives a different
    // text. A fixed iv would fail here.
    EXPECT_NE(first.iv, second.iv);
    EXPECT_NE(first.data, second.data);
    // Sizes are in hex digits: the 12-byte iv takes 24, and the data takes two for each payload
    // byte plus 32 for the 16-byte tag.
    EXPECT_EQ(first.iv.size(), 24u);
    EXPECT_EQ(first.data.size(), payload.size() * 2 + 32);
    EXPECT_EQ(first.iv.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(first.data.find_first_not_of("0123456789abcdef"), std::string::npos);
    auto opened = open_envelope(key, first);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(std::string(opened->begin(), opened->end()), payload);
    EXPECT_TRUE(open_envelope(key, Envelope{upper(first.iv), upper(first.data)}).ok());
    // An empty payload is the tag alone.
    Envelope empty = seal_envelope(key, std::string_view()).value();
    EXPECT_EQ(empty.data.size(), 32u);
    EXPECT_TRUE(open_envelope(key, empty).value().empty());
}

// Sealing and opening work a step at a time; the texts must still be those
// of the cipher run over the whole payload at once, at every length around
// the block size and the step.
TEST(Envelopes, AgreeWithOneShotCipherAtEveryLength) {
    SessionKey key = testing::session_key_filled(9);
    // The reference cipher. finish() takes the whole buffer in one call: it appends the tag when
    // encrypting, and checks and removes it when decrypting, throwing if it does not match.
    auto one_shot = [&](Botan::Cipher_Dir direction, std::span<const std::uint8_t> iv, std::vector<std::uint8_t> in) {
        auto cipher = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", direction);
        cipher->set_key(key.bytes.data(), key.bytes.size());
        cipher->start(iv.data(), iv.size());
        Botan::secure_vector<std::uint8_t> buffer(in.begin(), in.end());
        cipher->finish(buffer);
        return std::vector<std::uint8_t>(buffer.begin(), buffer.end());
    };
    // The lengths below are chosen around this value: 16383, 16384 and 16385 bytes, then three
    // full steps and 5 bytes, 49157. Sealing with another step would leave those edges untested
    // until this follows.
    const std::size_t step = 16 * 1024;
    for (std::size_t length : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{255},
                               step - 1, step, step + 1, 3 * step + 5, std::size_t{1024 * 1024 + 3}}) {
        std::vector<std::uint8_t> payload(length);
        // The factor 31 is odd, so the bytes run through all 256 values before they repeat, and
        // neighbouring 16-byte blocks differ. The length shifts the start, so different lengths
        // mostly begin differently.
        for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<std::uint8_t>(i * 31 + length);

        Envelope sealed = seal_envelope(key, payload).value();
        ASSERT_EQ(sealed.data.size(), 2 * (length + 16)) << length;
        const auto iv = bytes(sealed.iv);
        // First direction: what was sealed in steps must open under the plain cipher.
        EXPECT_EQ(one_shot(Botan::DECRYPTION, iv, bytes(sealed.data)), payload) << length;

        // Second direction: a text made by the plain cipher must open in steps, so an error shared
        // by sealing and opening cannot hide.
        const auto foreign = one_shot(Botan::ENCRYPTION, iv, payload);
        auto opened = open_envelope(key, Envelope{sealed.iv, to_hex(foreign)});
        ASSERT_TRUE(opened.ok()) << length << ": " << opened.error();
        EXPECT_EQ(*opened, payload) << length;

        // A change in the last block or the tag is refused, however long the payload.
        std::string altered = sealed.data;
        // The tag takes the last 32 digits, so 40 from the end is four bytes before it. At length
        // 1 the data has just 34 digits, and the first one is changed instead.
        const std::size_t at = altered.size() > 40 ? altered.size() - 40 : 0;
        // The new digit always differs and is still hex, so the refusal must come from the cipher
        // and not from the hex reader.
        altered[at] = altered[at] == '0' ? '1' : '0';
        EXPECT_EQ(open_envelope(key, Envelope{sealed.iv, altered}).error(), "decrypt failed: cipher error") << length;
    }
}

TEST(Envelopes, OpenRefusals) {
    SessionKey key = testing::session_key_filled(7);
    Envelope good = seal_envelope(key, std::string_view("payload")).value();
    auto flip = [](std::string hex, std::size_t at) {
        hex[at] = hex[at] == '0' ? '1' : '0';
        return hex;
    };
    // 30 digits are 15 bytes, one short of a tag, and no data is good hex for no bytes; both get
    // the cipher's error and no text of their own. An iv of 22 or 26 digits decodes well, to 11 or
    // 13 bytes, and is refused for its length. "-?" keeps the count of digits even, so the bad
    // character is what gets reported.
    struct Case {
        std::string name;
        SessionKey key;
        Envelope envelope;
        std::string error;
    } cases[] = {
        {"wrong key", testing::session_key_filled(8), good, "decrypt failed: cipher error"},
        {"flipped ciphertext", key, {good.iv, flip(good.data, 0)}, "decrypt failed: cipher error"},
        {"flipped tag", key, {good.iv, flip(good.data, good.data.size() - 1)}, "decrypt failed: cipher error"},
        {"flipped iv", key, {flip(good.iv, 5), good.data}, "decrypt failed: cipher error"},
        {"short data", key, {good.iv, good.data.substr(0, 30)}, "decrypt failed: cipher error"},
        {"no data", key, {good.iv, ""}, "decrypt failed: cipher error"},
        {"odd iv", key, {good.iv.substr(0, 23), good.data}, "bad iv hex: Odd number of digits"},
        {"iv not hex", key, {"x" + good.iv.substr(1), good.data}, "bad iv hex: Invalid character 'x' at position 0"},
        {"11-byte iv", key, {good.iv.substr(0, 22), good.data}, "iv must be 12 bytes"},
        {"13-byte iv", key, {good.iv + "00", good.data}, "iv must be 12 bytes"},
        {"odd data", key, {good.iv, good.data + "0"}, "bad data hex: Odd number of digits"},
        {"data not hex", key, {good.iv, good.data.substr(0, 4) + "-?"}, "bad data hex: Invalid character '-' at position 4"},
    };
    for (const auto& c : cases) {
        auto r = open_envelope(c.key, c.envelope);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(ProofTexts, LabelsChallengeAndThumbprints) {
    EXPECT_EQ(node_proof_label.size(), 22u);
    EXPECT_EQ(device_proof_label.size(), 24u);
    EXPECT_EQ(session_key_label.size(), 22u);
    // Neither label can begin a text that starts with the other, so a signature over one kind of
    // proof never covers a text of the other kind.
    EXPECT_NE(node_proof_label.substr(0, 22), device_proof_label.substr(0, 22));

    PublicJwk node_eph = generate_ephemeral_key().public_jwk;
    PublicJwk client_eph = generate_ephemeral_key().public_jwk;
    std::string challenge = random_challenge_hex();
    // The challenge follows the label directly; the first bar comes only after it. Both ends must
    // build this text character for character, or the signature fails.
    EXPECT_EQ(node_proof_text(challenge, node_eph),
              std::string(node_proof_label) + challenge + "|" + jwk_thumbprint(node_eph));
    std::string device = device_proof_text(challenge, node_eph, client_eph, "DEV-0123456789abcdef", "handler");
    EXPECT_EQ(device, std::string(device_proof_label) + challenge + "|" + jwk_thumbprint(node_eph) + "|" +
                          jwk_thumbprint(client_eph) + "|DEV-0123456789abcdef|handler");
    std::string after_label = device.substr(device_proof_label.size());
    // Five fields after the label need four bars. The count starts behind the label so that a bar
    // within it would not matter, while one inside a field would show.
    EXPECT_EQ(std::count(after_label.begin(), after_label.end(), '|'), 4);
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
    EXPECT_TRUE(constant_time_equal("NODE-0011223344556677", "NODE-0011223344556677"));
    EXPECT_FALSE(constant_time_equal("NODE-0011223344556677", "NODE-0011223344556678"));
    // One text is the start of the other, so a comparison over the shorter length alone would call
    // them equal. These cases check the answers, not the time taken.
    EXPECT_FALSE(constant_time_equal("NODE-00", "NODE-001"));
    EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace halvern::link
