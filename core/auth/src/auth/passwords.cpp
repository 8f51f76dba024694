#include "auth/passwords.hpp"

#include <argon2.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/random.hpp"

namespace halvern {

namespace {

constexpr std::uint32_t hash_time_cost = 2;
constexpr std::uint32_t hash_memory_kib = 19456;
constexpr std::uint32_t hash_lanes = 1;
constexpr std::size_t hash_salt_bytes = 16;
constexpr std::size_t hash_output_bytes = 32;

// ---- Argon2's working memory ----

// The 19 MiB an Argon2 computation works in, mapped for it alone and unmapped
// afterwards, so that it goes back to the system at once instead of staying
// in the heap (where malloc would keep it after the first hash has raised
// its mmap threshold). Fresh memory costs a page fault a page, and on a
// virtual machine those can cost more than the hash itself: the mapping is
// laid on huge-page boundaries and asks for huge pages, ten faults instead
// of five thousand where the system has them.
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

std::size_t mapped_length(std::size_t bytes) {
    return (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
}

int map_working_memory(std::uint8_t** memory, std::size_t bytes) {
    const std::size_t length = mapped_length(bytes);
    const std::size_t span = length + huge_page_bytes;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    // Only the aligned stretch is kept.
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (const std::uintptr_t end = aligned + length; end < start + span)
        munmap(reinterpret_cast<void*>(end), start + span - end);
    void* kept = reinterpret_cast<void*>(aligned);
    // A hint: without huge pages the computation faults 4 KiB pages in as it
    // goes. The pages are not filled in ahead (MAP_POPULATE), which holds the
    // process's memory map for the whole 19 MiB and stalls its other threads.
    madvise(kept, length, MADV_HUGEPAGE);
    *memory = static_cast<std::uint8_t*>(kept);
    return ARGON2_OK;
}

void unmap_working_memory(std::uint8_t* memory, std::size_t bytes) { munmap(memory, mapped_length(bytes)); }

// The variant and costs of one Argon2 computation.
struct Argon2Run {
    argon2_type type;
    std::uint32_t version;
    std::uint32_t t_cost;
    std::uint32_t m_cost;
    std::uint32_t lanes;
};

// Fills `out` from the password, the salt and the associated data (may be
// empty), in working memory of its own; our copy of the password is cleared
// before it returns. Answers libargon2's result code.
int compute_argon2(const Argon2Run& run, std::string_view password, std::span<const std::uint8_t> salt,
                   std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
    if (password.size() > ARGON2_MAX_PWD_LENGTH) return ARGON2_PWD_TOO_LONG;
    std::string password_copy(password);
    argon2_context context{};
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    context.pwd = reinterpret_cast<std::uint8_t*>(password_copy.data());
    context.pwdlen = static_cast<std::uint32_t>(password_copy.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.ad = data.empty() ? nullptr : const_cast<std::uint8_t*>(data.data());
    context.adlen = static_cast<std::uint32_t>(data.size());
    context.t_cost = run.t_cost;
    context.m_cost = run.m_cost;
    context.lanes = run.lanes;
    context.threads = run.lanes;
    context.version = run.version;
    context.flags = ARGON2_DEFAULT_FLAGS;
    context.allocate_cbk = map_working_memory;
    context.free_cbk = unmap_working_memory;
    int rc = argon2_ctx(&context, run.type);
    for (char& c : password_copy) c = 0;
    return rc;
}

// ---- PHC strings ----

// The PHC B64 form: standard alphabet, no padding, canonical trailing bits.
const Base64Codec& phc_b64 = BASE64_STANDARD_UNPADDED;

bool is_b64_symbol(char c) { return std::string_view(phc_b64.alphabet).find(c) != std::string_view::npos; }

struct PhcString {
    std::string algorithm;
    std::optional<std::string> version;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::string> salt;
    std::optional<std::string> hash;
};

bool is_symbol_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool is_value_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+' ||
           c == '.' || c == '-';
}

// Parses "$id[$v=version][$param=value(,param=value)*][$salt[$hash]]".
Result<PhcString> parse_phc(std::string_view text) {
    if (text.empty() || text.front() != '$') return fail("the hash does not begin with '$'");
    std::vector<std::string_view> fields;
    std::size_t start = 1;
    for (;;) {
        std::size_t end = text.find('$', start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (auto field : fields) {
        if (field.empty()) return fail("the hash has an empty field");
    }
    PhcString phc;
    std::size_t i = 0;
    std::string_view id = fields[i++];
    if (id.size() > 32) return fail("the algorithm identifier is longer than 32 characters");
    for (char c : id) {
        if (!is_symbol_char(c)) return fail("the algorithm identifier has an invalid character");
    }
    phc.algorithm = std::string(id);

    if (i < fields.size() && fields[i].substr(0, 2) == "v=") {
        std::string_view version = fields[i++].substr(2);
        if (version.empty()) return fail("the version field is empty");
        for (char c : version) {
            if (c < '0' || c > '9') return fail("the version is not a decimal number");
        }
        phc.version = std::string(version);
    }
    if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
        std::string_view list = fields[i++];
        std::size_t from = 0;
        for (;;) {
            std::size_t comma = list.find(',', from);
            std::string_view pair = list.substr(from, comma == std::string_view::npos ? comma : comma - from);
            std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos || eq == 0 || eq + 1 == pair.size())
                return fail("a parameter is not of the form name=value");
            std::string_view name = pair.substr(0, eq), value = pair.substr(eq + 1);
            if (name.size() > 32 || value.size() > 64) return fail("a parameter is too long");
            for (char c : name) {
                if (!is_symbol_char(c)) return fail("a parameter name has an invalid character");
            }
            for (char c : value) {
                if (!is_value_char(c)) return fail("a parameter value has an invalid character");
            }
            for (const auto& seen : phc.params) {
                if (seen.first == name) return fail("a parameter appears twice");
            }
            phc.params.emplace_back(std::string(name), std::string(value));
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
    }
    if (i < fields.size()) {
        std::string_view salt = fields[i++];
        if (salt.size() < 4 || salt.size() > 64) return fail("the salt has an invalid length");
        for (char c : salt) {
            if (!is_value_char(c)) return fail("the salt has an invalid character");
        }
        phc.salt = std::string(salt);
    }
    if (i < fields.size()) {
        std::string_view hash = fields[i++];
        for (char c : hash) {
            if (!is_b64_symbol(c)) return fail("the hash output is not B64 text");
        }
        phc.hash = std::string(hash);
    }
    if (i < fields.size()) return fail("the hash has too many fields");
    return phc;
}

std::optional<std::uint32_t> parse_u32(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Whether the password gives the stored output under the string's Argon2
// variant and parameters; any unusable field answers false.
bool argon2_matches(const PhcString& phc, std::string_view password) {
    argon2_type type;
    if (phc.algorithm == "argon2d") {
        type = Argon2_d;
    } else if (phc.algorithm == "argon2i") {
        type = Argon2_i;
    } else if (phc.algorithm == "argon2id") {
        type = Argon2_id;
    } else {
        return false;
    }
    std::uint32_t version = ARGON2_VERSION_13;
    if (phc.version) {
        auto v = parse_u32(*phc.version);
        if (!v || (*v != ARGON2_VERSION_10 && *v != ARGON2_VERSION_13)) return false;
        version = *v;
    }
    std::uint32_t m = hash_memory_kib, t = hash_time_cost, p = hash_lanes;
    std::vector<unsigned char> data;
    for (const auto& [name, value] : phc.params) {
        if (name == "m" || name == "t" || name == "p") {
            auto number = parse_u32(value);
            if (!number) return false;
            (name == "m" ? m : name == "t" ? t : p) = *number;
        } else if (name == "keyid" || name == "data") {
            auto bytes = decode_base64(phc_b64, value);
            if (!bytes || bytes->size() > (name == "keyid" ? 8u : 32u)) return false;
            if (name == "data") data = std::move(*bytes);
        } else {
            return false;
        }
    }
    if (t < 1 || p < 1 || p > ARGON2_MAX_LANES || static_cast<std::uint64_t>(m) < 8ull * p) return false;
    if (!phc.salt || !phc.hash) return false;
    auto salt = decode_base64(phc_b64, *phc.salt);
    auto expected = decode_base64(phc_b64, *phc.hash);
    if (!salt || !expected || salt->size() < ARGON2_MIN_SALT_LENGTH || expected->size() < ARGON2_MIN_OUTLEN)
        return false;

    std::vector<unsigned char> computed(expected->size());
    if (compute_argon2({type, version, t, m, p}, password, *salt, data, computed) != ARGON2_OK) return false;

    unsigned char difference = 0;
    for (std::size_t i = 0; i < computed.size(); ++i) difference |= computed[i] ^ (*expected)[i];
    return difference == 0;
}

}  // namespace

CoreResult<std::string> hash_password(std::string_view password) {
    std::array<unsigned char, hash_salt_bytes> salt;
    random_bytes(salt.data(), salt.size());
    std::array<unsigned char, hash_output_bytes> output;
    int rc = compute_argon2({Argon2_id, ARGON2_VERSION_13, hash_time_cost, hash_memory_kib, hash_lanes}, password,
                            salt, {}, output);
    if (rc != ARGON2_OK)
        return fail(CoreError::invalid_data(std::string("Failed to hash password: ") + argon2_error_message(rc)));
    return "$argon2id$v=19$m=19456,t=2,p=1$" + encode_base64(phc_b64, std::span<const std::uint8_t>(salt)) + "$" +
           encode_base64(phc_b64, std::span<const std::uint8_t>(output));
}

CoreResult<bool> verify_password(std::string_view password, std::string_view stored) {
    auto phc = parse_phc(stored);
    if (!phc) return fail(CoreError::invalid_data("Invalid password hash: " + phc.error()));
    return argon2_matches(*phc, password);
}

}  // namespace halvern
