/*
 * Handles password hashing, user rows and login sessions on top of a database handle and a
 * caller-supplied clock. Passwords are turned into PHC strings with Argon2id, and a stored string
 * is checked by parsing it, recomputing the output under its own parameters and comparing the
 * bytes. A login looks up an active user, verifies the password and then inserts a session; the
 * caller receives the raw token while the table holds its SHA-256 digest. Later lookups and logout
 * must therefore digest the presented token the same way before querying. Session expiry is judged
 * by comparing RFC 3339 text, so the timestamp format matters to the queries as well as to
 * display.
 */
#include "auth.hpp"

#include <argon2.h>
#include <sys/random.h>

#include <botan/hash.h>
#include <botan/hex.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "row_readers.hpp"

namespace halvern {

namespace {

// These costs shape new hashes and also stand in for m, t or p when a stored string omits them, so
// changing them alters how such strings verify. The memory cost is in KiB: 19456 is 19 MiB.
constexpr std::uint32_t hash_time_cost = 2;
constexpr std::uint32_t hash_memory_kib = 19456;
constexpr std::uint32_t hash_lanes = 1;
constexpr std::size_t hash_salt_bytes = 16;
constexpr std::size_t hash_output_bytes = 32;

// Fills the buffer from the kernel's random source. Without it no salt,
// identifier or token can be made safely, so the program stops.
void random_bytes(unsigned char* out, std::size_t length) {
    std::size_t filled = 0;
    while (filled < length) {
        // getrandom may return fewer bytes than asked for, or fail with EINTR when a signal
        // arrives, so the loop resumes at the first unfilled byte.
        ssize_t got = getrandom(out + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::fputs("the system's random source failed\n", stderr);
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
}

// ---- PHC strings ----

constexpr char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a B64 character, or -1 for anything else, including the padding sign
// '='. parse_phc also uses it to check the hash field.
int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The PHC B64 form: standard alphabet, no padding, canonical trailing bits.
std::optional<std::vector<unsigned char>> b64_decode(std::string_view text) {
    // One character left over after groups of four carries 6 bits, too few for a byte, so no
    // encoder produces that length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<unsigned char> out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = b64_value(c);
        if (v < 0) return std::nullopt;
        // Older bits shift off the top of the buffer harmlessly, because at most 12 low bits are
        // still needed at any time.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero so that one byte sequence has one spelling. "QQ" decodes to 0x41
    // with four zero bits left; "QR" would give the same byte but leaves 0001 and is refused.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

// The inverse of b64_decode: whole 6-bit groups are emitted as they become available, and a final
// partial group is filled with zero bits on the right. The single byte 0x41 gives 16 and 16, hence
// "QQ".
std::string b64_encode(const unsigned char* data, std::size_t length) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += b64_alphabet[(buffer >> bits) & 0x3F];
        }
    }
    if (bits > 0) out += b64_alphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

// The pieces of a PHC string, still as text: salt and hash are decoded later, in argon2_matches.
// An empty optional means the field was absent, and since fields are positional, a hash is never
// present without a salt. Parameter names are unique, as parse_phc refuses repeats.
struct PhcString {
    std::string algorithm;
    std::optional<std::string> version;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::string> salt;
    std::optional<std::string> hash;
};

// Neither character class admits '$', ',' or '=', which keeps the separators of the PHC form
// unambiguous.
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
    // Splitting keeps empty pieces, so a doubled or trailing '$' produces an empty field, which
    // the check below refuses.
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

    // From here on i moves forward only when a field is recognised, so an optional field that is
    // missing leaves the same text to be tried as the next kind.
    if (i < fields.size() && fields[i].substr(0, 2) == "v=") {
        std::string_view version = fields[i++].substr(2);
        if (version.empty()) return fail("the version field is empty");
        for (char c : version) {
            if (c < '0' || c > '9') return fail("the version is not a decimal number");
        }
        phc.version = std::string(version);
    }
    // An '=' marks the parameter list, because a salt may not contain one. Fields out of order
    // fail for the same reason: in "$argon2id$m=8$v=19" the last field is taken as a salt and its
    // '=' is invalid.
    if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
        std::string_view list = fields[i++];
        std::size_t from = 0;
        for (;;) {
            std::size_t comma = list.find(',', from);
            std::string_view pair = list.substr(from, comma == std::string_view::npos ? comma : comma - from);
            std::size_t eq = pair.find('=');
            // An empty pair, as left by a trailing comma, has no '=' and is refused here too.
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
            // Refusing repeats means argon2_matches can assign values in any order without one
            // silently replacing another, as "t=2,t=3" would.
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
            if (b64_value(c) < 0) return fail("the hash output is not B64 text");
        }
        phc.hash = std::string(hash);
    }
    if (i < fields.size()) return fail("the hash has too many fields");
    return phc;
}

// Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing, so the range test
// after the loop is exact: 4294967296 gives nullopt.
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
    // A string without a version field is treated as version 0x13, written in decimal as 19; the
    // other accepted value is 0x10, written as 16.
    std::uint32_t version = ARGON2_VERSION_13;
    if (phc.version) {
        auto v = parse_u32(*phc.version);
        if (!v || (*v != ARGON2_VERSION_10 && *v != ARGON2_VERSION_13)) return false;
        version = *v;
    }
    std::uint32_t m = hash_memory_kib, t = hash_time_cost, p = hash_lanes;
    std::vector<unsigned char> data;
    // Starts from the defaults above and lets the string override them. An unknown parameter gives
    // false, since ignoring it could mean computing a different hash from the one described.
    for (const auto& [name, value] : phc.params) {
        if (name == "m" || name == "t" || name == "p") {
            auto number = parse_u32(value);
            if (!number) return false;
            (name == "m" ? m : name == "t" ? t : p) = *number;
        } else if (name == "keyid" || name == "data") {
            auto bytes = b64_decode(value);
            // The limits apply to decoded bytes. A keyid is checked but takes no part in the
            // computation, whereas data becomes Argon2's associated data.
            if (!bytes || bytes->size() > (name == "keyid" ? 8u : 32u)) return false;
            if (name == "data") data = std::move(*bytes);
        } else {
            return false;
        }
    }
    // Argon2 needs at least 8 KiB of memory per lane, so p=4 requires m of 32 or more.
    if (t < 1 || p < 1 || p > ARGON2_MAX_LANES || static_cast<std::uint64_t>(m) < 8ull * p) return false;
    if (!phc.salt || !phc.hash) return false;
    auto salt = b64_decode(*phc.salt);
    auto expected = b64_decode(*phc.hash);
    // The parser's salt check is looser than this one: a 4-character salt passes there but decodes
    // to 3 bytes, and '.' or '-' is legal there but is not B64.
    if (!salt || !expected || salt->size() < ARGON2_MIN_SALT_LENGTH || expected->size() < ARGON2_MIN_OUTLEN)
        return false;

    // Argon2 mixes the output length into its input, so the recomputation must ask for the same
    // length as the stored output, not for hash_output_bytes.
    std::vector<unsigned char> computed(expected->size());
    std::string password_copy(password);
    // Value initialisation leaves the secret and the allocator callbacks null, so no secret is
    // mixed in and the library allocates its own memory.
    argon2_context context{};
    context.out = computed.data();
    context.outlen = static_cast<std::uint32_t>(computed.size());
    context.pwd = reinterpret_cast<std::uint8_t*>(password_copy.data());
    context.pwdlen = static_cast<std::uint32_t>(password_copy.size());
    context.salt = salt->data();
    context.saltlen = static_cast<std::uint32_t>(salt->size());
    context.ad = data.empty() ? nullptr : data.data();
    context.adlen = static_cast<std::uint32_t>(data.size());
    context.t_cost = t;
    context.m_cost = m;
    context.lanes = p;
    context.threads = p;
    context.version = version;
    context.flags = ARGON2_DEFAULT_FLAGS;
    int rc = argon2_ctx(&context, type);
    // Clear our copy of the password before anything else.
    for (char& c : password_copy) c = 0;
    if (rc != ARGON2_OK) return false;

    // Differences are gathered over the full length instead of stopping at the first mismatch, so
    // the time taken does not tell how many leading bytes agreed.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < computed.size(); ++i) difference |= computed[i] ^ (*expected)[i];
    return difference == 0;
}

// Selects the same columns in the same order as user_by_id_sql and list_users; the added is_active
// condition is what makes require_session turn away deactivated users.
constexpr const char* active_user_sql =
    "SELECT id, username, full_name, role, badge_number, k9_name, k9_breed, k9_certification, created_at, "
    "is_active, email FROM users WHERE id = ?1 AND is_active = 1";
constexpr const char* user_by_id_sql =
    "SELECT id, username, full_name, role, badge_number, k9_name, k9_breed, k9_certification, created_at, "
    "is_active, email FROM users WHERE id = ?1";

// Opens the session row; the token's digest is what the table keeps.
CoreResult<Session> open_session(Database& db, const std::string& user_id, const Clock& clock) {
    std::string id = new_uuid_v4();
    // The raw token leaves through the returned Session alone. The row keeps its digest, so the
    // token can't be read back from the table later.
    std::string token = new_uuid_v4();
    std::string expires_at = format_rfc3339(clock() + session_lifetime);
    std::string created_at = format_rfc3339(clock());
    auto inserted = execute_statement(
        db, "INSERT INTO sessions (id, user_id, token, expires_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        {id, user_id, session_token_digest(token), expires_at, created_at});
    if (!inserted) return std::move(inserted).failure();
    return Session{user_id, std::move(token), std::move(expires_at)};
}

}  // namespace

TimePoint system_now() { return std::chrono::system_clock::now(); }

// Writes UTC time with no fraction, or with 3, 6 or 9 digits, whichever is the shortest exact
// form: 1500000 ns becomes ".001500". Text order still follows time order within four-digit years,
// because '+' sorts before '.' and before the digits; require_session depends on this.
std::string format_rfc3339(TimePoint time) {
    using namespace std::chrono;
    auto nanos = time_point_cast<nanoseconds>(time);
    // floor rounds towards the past, so times before 1970 also get the right date and a
    // non-negative time of day.
    auto day = floor<days>(nanos);
    year_month_day date{day};
    hh_mm_ss clock_time{floor<nanoseconds>(nanos - day)};
    auto fraction = static_cast<long long>(clock_time.subseconds().count());

    char text[48];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                               static_cast<long long>(clock_time.hours().count()),
                               static_cast<long long>(clock_time.minutes().count()),
                               static_cast<long long>(clock_time.seconds().count()));
    std::string out(text, static_cast<std::size_t>(length));
    if (fraction != 0) {
        if (fraction % 1000000 == 0) {
            std::snprintf(text, sizeof text, ".%03lld", fraction / 1000000);
        } else if (fraction % 1000 == 0) {
            std::snprintf(text, sizeof text, ".%06lld", fraction / 1000);
        } else {
            std::snprintf(text, sizeof text, ".%09lld", fraction);
        }
        out += text;
    }
    out += "+00:00";
    return out;
}

std::string new_uuid_v4() {
    std::array<unsigned char, 16> bytes;
    random_bytes(bytes.data(), bytes.size());
    // Sets the version nibble to 4 and the top two bits of byte 8 to the binary variant 10,
    // leaving 122 random bits. For example, 0xC7 in byte 8 becomes 0x87.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

CoreResult<std::string> hash_password(std::string_view password) {
    std::array<unsigned char, hash_salt_bytes> salt;
    random_bytes(salt.data(), salt.size());
    std::array<unsigned char, hash_output_bytes> output;
    int rc = argon2_hash(hash_time_cost, hash_memory_kib, hash_lanes, password.data(), password.size(), salt.data(),
                         salt.size(), output.data(), output.size(), nullptr, 0, Argon2_id, ARGON2_VERSION_13);
    if (rc != ARGON2_OK)
        return fail(CoreError::invalid_data(std::string("Failed to hash password: ") + argon2_error_message(rc)));
    // The parameters here are literal text and must agree with the constants passed to
    // argon2_hash; if they drift apart, verification recomputes with the wrong costs and new
    // passwords fail. The salt takes 22 characters and the output 43.
    return "$argon2id$v=19$m=19456,t=2,p=1$" + b64_encode(salt.data(), salt.size()) + "$" +
           b64_encode(output.data(), output.size());
}

// Separates two outcomes: text that is not a well-formed PHC string is an error, while a
// well-formed one that does not match, or whose algorithm or parameters are unusable, gives false.
CoreResult<bool> verify_password(std::string_view password, std::string_view stored) {
    auto phc = parse_phc(stored);
    if (!phc) return fail(CoreError::invalid_data("Invalid password hash: " + phc.error()));
    return argon2_matches(*phc, password);
}

// Yields 64 lowercase hex characters. Creating, checking and deleting sessions share this
// function, so changing the digest or its letter case would leave existing rows unmatched.
std::string session_token_digest(std::string_view token) {
    auto sha256 = Botan::HashFunction::create_or_throw("SHA-256");
    sha256->update(reinterpret_cast<const std::uint8_t*>(token.data()), token.size());
    return Botan::hex_encode(sha256->final(), false);
}

CoreResult<User> insert_user(Database& db, const std::string& username, std::string_view password,
                             const std::string& full_name, UserRole role,
                             const std::optional<std::string>& badge_number, const Clock& clock) {
    std::string id = new_uuid_v4();
    auto hash = hash_password(password);
    if (!hash) return std::move(hash).failure();
    std::string created_at = format_rfc3339(clock());
    auto inserted = execute_statement(db,
                                      "INSERT INTO users (id, username, password_hash, full_name, role, badge_number, "
                                      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                      {id, username, *hash, full_name, std::string(records::role_stored_name(role)), badge_number, created_at});
    if (!inserted) return std::move(inserted).failure();
    // The returned user is built from the arguments, not read back. The insert does not name
    // is_active, so the value set here relies on the table's own default being active.
    User user;
    user.id = std::move(id);
    user.username = username;
    user.full_name = full_name;
    user.role = role;
    user.badge_number = badge_number;
    user.created_at = std::move(created_at);
    user.is_active = true;
    return user;
}

CoreResult<std::vector<User>> list_users(Database& db) {
    auto statement = prepare_statement(
        db,
        "SELECT id, username, full_name, role, badge_number, k9_name, k9_breed, k9_certification, created_at, "
        "is_active, email FROM users ORDER BY full_name");
    if (!statement) return std::move(statement).failure();
    return to_core(query_rows(*statement, {}, read_user_row));
}

// Unlike require_session, this lookup also finds inactive users.
CoreResult<User> get_user_by_id(Database& db, const std::string& id) {
    auto statement = prepare_statement(db, user_by_id_sql);
    if (!statement) return std::move(statement).failure();
    return to_core(query_user_row(*statement, id));
}

CoreResult<Session> create_session(Database& db, const std::string& user_id, const Clock& clock) {
    return open_session(db, user_id, clock);
}

// Works in two steps: the digest and the current time select an unexpired session's user id, then
// that user must still be active. Deactivating an account therefore blocks its sessions at the
// next call, even though their rows remain.
CoreResult<User> require_session(Database& db, std::string_view token, const Clock& clock) {
    std::string now = format_rfc3339(clock());
    auto sessions = prepare_statement(db, "SELECT user_id FROM sessions WHERE token = ?1 AND expires_at > ?2");
    if (!sessions) return std::move(sessions).failure();
    auto user_id = query_session_user_id(*sessions, session_token_digest(token), now);
    if (!user_id) return std::move(user_id).failure();
    auto users = prepare_statement(db, active_user_sql);
    if (!users) return std::move(users).failure();
    return to_core(query_active_user_row(*users, *user_id));
}

CoreResult<LoginResult> login_authenticate(Database& db, const std::string& username, std::string_view password,
                                           const Clock& clock) {
    auto login = prepare_statement(db, std::string("SELECT ") + login_user_columns +
                                           " FROM users WHERE username = ?1 AND is_active = 1");
    if (!login) return std::move(login).failure();
    auto user = query_login_user_row(*login, username);
    if (!user) return std::move(user).failure();
    // The stored hash is fetched by a separate query, keyed by the id just found.
    auto stored = query_text(db, "SELECT password_hash FROM users WHERE id = ?1", user->id);
    if (!stored) return std::move(stored).failure();
    auto matches = verify_password(password, *stored);
    if (!matches) return std::move(matches).failure();
    if (!*matches) return fail(CoreError::invalid_data("Invalid credentials"));
    // Reached after the password has matched, so a failed attempt leaves no session row. Earlier
    // sessions of the user are not touched, and several can exist at once.
    auto session = open_session(db, user->id, clock);
    if (!session) return std::move(session).failure();
    return LoginResult{std::move(*user), std::move(*session)};
}

CoreResult<std::int64_t> logout_delete_session(Database& db, std::string_view token) {
    return to_core(execute_statement(db, "DELETE FROM sessions WHERE token = ?1", {session_token_digest(token)}));
}

}  // namespace halvern
