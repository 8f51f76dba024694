/*
 * Verifies a detached minisign signature with Botan's Ed25519. Key and signature arrive as Base64
 * of whole minisign files, so each is decoded once into text, split into lines, and its Base64
 * lines decoded again into binary records. Sizes and algorithm tags are checked before the fixed
 * offsets are used, then the key ids are compared. Success needs two valid signatures: one over
 * the data or its digest, one over that signature together with the trusted comment.
 */
#include "minisign.hpp"

#include <botan/ed25519.h>
#include <botan/hash.h>
#include <botan/pubkey.h>

#include <sstream>
#include <vector>

#include "base/base64.hpp"

namespace halvern::platform {

namespace {

// Splits at line feeds and drops a trailing carriage return, so files with either line ending
// parse alike: "a\r\nb\n" gives "a" and "b", with no empty line after the last one.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text, const char* what) {
    auto bytes = decode_base64(BASE64_STANDARD, text);
    if (!bytes) return fail(std::string(what) + " is not valid Base64");
    return std::move(*bytes);
}

// Expects 64 readable bytes at `signature`. Botan throws on key bytes it cannot use, which counts
// here as a signature that does not verify.
bool ed25519_verify(const std::vector<std::uint8_t>& public_key, const std::vector<std::uint8_t>& message,
                    const std::uint8_t* signature) {
    try {
        Botan::Ed25519_PublicKey key(public_key);
        Botan::PK_Verifier verifier(key, "Pure");
        return verifier.verify_message(message.data(), message.size(), signature, 64);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

Status verify_minisign(std::string_view data, std::string_view signature_base64, std::string_view public_key_base64) {
    auto key_file = decode(public_key_base64, "The updater's public key");
    if (!key_file) return key_file.failure();
    auto key_lines = lines_of(std::string(key_file->begin(), key_file->end()));
    if (key_lines.size() < 2) return fail("The updater's public key is not a minisign public key");
    auto key = decode(key_lines[1], "The updater's public key");
    if (!key) return key.failure();
    // 42 bytes: a 2-byte algorithm tag, an 8-byte key id and the 32-byte Ed25519 key.
    if (key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
        return fail("The updater's public key is not a minisign Ed25519 key");
    }

    auto signature_file = decode(signature_base64, "The update's signature");
    if (!signature_file) return signature_file.failure();
    auto lines = lines_of(std::string(signature_file->begin(), signature_file->end()));
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature. The prefix must match exactly, because its length is cut off further down.
    if (lines.size() < 4 || lines[2].rfind("trusted comment: ", 0) != 0) {
        return fail("The update's signature is not a minisign signature");
    }
    auto signature = decode(lines[1], "The update's signature");
    if (!signature) return signature.failure();
    auto global_signature = decode(lines[3], "The update's signature");
    if (!global_signature) return global_signature.failure();
    // 74 bytes: a 2-byte tag, an 8-byte key id and a 64-byte signature. The global signature is
    // the bare 64 bytes.
    if (signature->size() != 74 || global_signature->size() != 64 || (*signature)[0] != 'E') {
        return fail("The update's signature is not a minisign signature");
    }
    // The tag "ED" means the BLAKE2b-512 digest was signed, "Ed" the data itself.
    bool prehashed = (*signature)[1] == 'D';
    if (!prehashed && (*signature)[1] != 'd') return fail("The update's signature uses an unknown algorithm");
    if (!std::equal(signature->begin() + 2, signature->begin() + 10, key->begin() + 2)) {
        return fail("The update was signed with another key");
    }

    std::vector<std::uint8_t> public_key(key->begin() + 10, key->end());
    std::vector<std::uint8_t> message(data.begin(), data.end());
    if (prehashed) {
        auto hash = Botan::HashFunction::create_or_throw("BLAKE2b(512)");
        hash->update(message);
        auto digest = hash->final();
        message.assign(digest.begin(), digest.end());
    }
    if (!ed25519_verify(public_key, message, signature->data() + 10)) {
        return fail("The update's signature is not valid");
    }
    // The global signature covers the 64 signature bytes followed by the comment without its
    // prefix, which ties the comment to this very signature.
    std::vector<std::uint8_t> signed_comment(signature->begin() + 10, signature->end());
    std::string comment = lines[2].substr(std::string_view("trusted comment: ").size());
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (!ed25519_verify(public_key, signed_comment, global_signature->data())) {
        return fail("The update's signature is not valid");
    }
    return {};
}

}  // namespace halvern::platform
