/*
 * Reads JSON text into values and writes values back as text. The reader moves one index through
 * the text: parse calls read_value, which recurses through begin, next and end steps for
 * containers, and finish then refuses leftovers. Those steps share a depth count and a stack of
 * frames, so a begun container must be ended once its next step reports the close. Errors turn the
 * index into a line and column. One recursive function writes both compact and pretty text, and
 * compact_size has to mirror its compact form byte for byte.
 */
#include "base/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "base/text.hpp"

namespace halvern::json {

// ---- Object ----

Object::Object(std::initializer_list<Member> members) {
    // Going through set makes a repeated key keep its first place and take the last value: a:1,
    // b:2, a:3 becomes a:3, b:2.
    for (const auto& m : members) set(m.first, m.second);
}

// A linear search, so the cost grows with the number of members. If append has left a key twice,
// the first one answers. The pointer leads into the object itself and must not outlive it.
const Value* Object::find(std::string_view key) const {
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

Value* Object::find(std::string_view key) {
    for (auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

// Replacing a value leaves the member where it stands, so the order in which members are written
// does not change.
void Object::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    members_.emplace_back(std::move(key), std::move(value));
}

// Makes no search for the key, so the caller must know it is new. With a repeated key, find would
// see the first member while the writer would put out both.
void Object::append(std::string key, Value value) { members_.emplace_back(std::move(key), std::move(value)); }

// Members are compared in order, so two objects with the same members in a different order are not
// equal.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

// ---- Value ----

Value::Value(long long i) {
    // Non-negative numbers go in as unsigned whatever type they came from. Equality compares kinds
    // first, so a 5 from signed code must have the same kind as a 5 that was parsed.
    if (i >= 0)
        data_ = static_cast<std::uint64_t>(i);
    else
        data_ = static_cast<std::int64_t>(i);
}

// An unsigned value above 9223372036854775807 gives none instead of wrapping to a negative number.
// Floats give none too, even whole ones such as 1.0.
std::optional<std::int64_t> Value::as_i64() const {
    if (kind() == Kind::Negative) return std::get<std::int64_t>(data_);
    if (kind() == Kind::Unsigned) {
        auto u = std::get<std::uint64_t>(data_);
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

// A Negative is below zero by construction, so it has no unsigned reading.
std::optional<std::uint64_t> Value::as_u64() const {
    if (kind() == Kind::Unsigned) return std::get<std::uint64_t>(data_);
    return std::nullopt;
}

// Accepts the three number kinds. Integers beyond 2^53 may be rounded, since a double has 53 bits
// of precision.
std::optional<double> Value::as_f64() const {
    switch (kind()) {
        case Kind::Unsigned: return static_cast<double>(std::get<std::uint64_t>(data_));
        case Kind::Negative: return static_cast<double>(std::get<std::int64_t>(data_));
        case Kind::Float: return std::get<double>(data_);
        default: return std::nullopt;
    }
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    return as_object().find(key);
}

bool Value::operator==(const Value& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::Null: return true;
        case Kind::Bool: return as_bool() == other.as_bool();
        case Kind::Unsigned: return *as_u64() == *other.as_u64();
        case Kind::Negative: return *as_i64() == *other.as_i64();
        case Kind::Float: return as_float() == other.as_float();
        case Kind::String: return as_string() == other.as_string();
        case Kind::Array: return as_array() == other.as_array();
        case Kind::Object: return as_object() == other.as_object();
    }
    return false;
}

// ---- Errors ----

std::string TextError::text() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The index counts the bytes up to and including the one at fault, which makes the column
// one-based without a further step. Columns count bytes, not characters. The text is scanned from
// its start, a cost paid when an error is built.
TextError Reader::position_error(std::string message, std::size_t index) const {
    TextError e;
    e.message = std::move(message);
    std::size_t line_start = 0;
    std::size_t line = 1;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    e.line = line;
    e.column = index - line_start;
    return e;
}

TextError Reader::error_here(std::string message) const { return position_error(std::move(message), index_); }

// For a byte that was looked at but not consumed: adding one gives the column it would have if
// consumed. In "[1,x]" the x is at index 3 and is reported as column 4. At the end of the text the
// index is held to the text's size.
TextError Reader::error_at_peek(std::string message) const {
    return position_error(std::move(message), std::min(text_.size(), index_ + 1));
}

// ---- Reader ----

namespace {

// JSON's four white space characters and no others; a form feed or a no-break space between tokens
// is an error.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that end a run of plain characters inside a string: the closing
// quotation mark, a backslash and the control characters, which are errors
// when read and escaped when written.
constexpr std::array<bool, 256> ends_string_run = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit, which read_hex4 tests for.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Skips white space and leaves the index on the token, so peeking again gives the same answer. The
// caller consumes the character once it has decided what it is.
std::optional<char> Reader::peek_token() {
    while (index_ < text_.size() && is_ws(text_[index_])) ++index_;
    if (index_ >= text_.size()) return std::nullopt;
    return text_[index_];
}

// Matches what is left of a literal whose first letter the caller has consumed. What follows the
// literal is not looked at: in "truex" the x is refused by whichever step comes next.
Result<void, TextError> Reader::expect_ident(std::string_view rest) {
    for (char expected : rest) {
        if (index_ >= text_.size()) return fail(error_here("EOF while parsing a value"));
        char c = text_[index_++];
        if (c != expected) return fail(error_here("expected ident"));
    }
    return {};
}

Result<std::uint32_t, TextError> Reader::read_hex4() {
    // The subtraction relies on the index never passing the end of the text, or it would wrap. The
    // index moves to the end so that the error is placed there.
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return fail(error_here("EOF while parsing a string"));
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
        int h = hex_value(text_[index_++]);
        if (h < 0) return fail(error_here("invalid escape"));
        // Four bits a digit, highest first: "00e9" gives 0xE9.
        n = (n << 4) | static_cast<std::uint32_t>(h);
    }
    return n;
}

// Called with the backslash and the u already consumed. Code points above 0xFFFF arrive as two
// escapes in a row, which are joined here and appended as one UTF-8 sequence.
Result<void, TextError> Reader::read_unicode_escape(std::string& out) {
    auto first = read_hex4();
    if (!first) return first.failure();
    std::uint32_t n1 = *first;
    // The second half of a pair cannot come first.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(error_here("lone leading surrogate in hex escape"));
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        append_utf8(out, n1);
        return {};
    }
    // A leading surrogate must be followed by the escape of a trailing one.
    if (index_ >= text_.size()) return fail(error_here("EOF while parsing a string"));
    if (text_[index_] != '\\') {
        // Stepping over the unexpected byte makes error_here report that byte's column.
        ++index_;
        return fail(error_here("unexpected end of hex escape"));
    }
    ++index_;
    if (index_ >= text_.size()) return fail(error_here("EOF while parsing a string"));
    if (text_[index_] != 'u') {
        ++index_;
        return fail(error_here("unexpected end of hex escape"));
    }
    ++index_;
    auto second = read_hex4();
    if (!second) return second.failure();
    std::uint32_t n2 = *second;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error_here("lone leading surrogate in hex escape"));
    // Each half carries ten bits. For D83D and DE00: 0x3D shifted by ten is 0xF400, with 0x200 it
    // is 0xF600, and adding 0x10000 gives 0x1F600.
    std::uint32_t cp = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
    if (cp > 0x10FFFF) return fail(error_here("invalid unicode code point"));
    append_utf8(out, cp);
    return {};
}

// Starts just after the opening quotation mark and, on success, stops just after the closing one.
// The text is appended to `out`, which is not cleared first and may hold part of the string after
// a failure.
Result<void, TextError> Reader::read_string_into(std::string& out) {
    std::size_t run_start = index_;
    // Plain ASCII runs (hex, Base64) need no UTF-8 check.
    unsigned char high_bits = 0;
    // Copies the plain bytes since run_start in one piece. Checking UTF-8 run by run is sound
    // because neither a quotation mark nor a backslash can be part of a multi-byte sequence: one
    // cut by an escape is invalid in any case.
    auto flush_run = [&]() -> bool {
        std::string_view run = text_.substr(run_start, index_ - run_start);
        if (high_bits >= 0x80 && !is_valid_utf8(run)) return false;
        out.append(run);
        return true;
    };
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    while (true) {
        // The bytes that end a run are rare: step over the others in a tight loop.
        while (index_ < size && !ends_string_run[static_cast<unsigned char>(text[index_])]) {
            // Collects the top bits of the run: the result reaches 0x80 as soon as one byte is not
            // ASCII.
            high_bits |= static_cast<unsigned char>(text[index_]);
            ++index_;
        }
        if (index_ >= size) return fail(error_here("EOF while parsing a string"));
        char c = text[index_];
        if (c == '"') {
            if (!flush_run()) return fail(error_here("invalid unicode code point"));
            ++index_;
            return {};
        }
        if (c == '\\') {
            // The run has to go out before the escape is decoded, or the characters would land in
            // `out` in the wrong order.
            if (!flush_run()) return fail(error_here("invalid unicode code point"));
            ++index_;
            if (index_ >= size) return fail(error_here("EOF while parsing a string"));
            char e = text[index_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto r = read_unicode_escape(out);
                    if (!r) return r;
                    break;
                }
                default: return fail(error_here("invalid escape"));
            }
            // The next run starts after the escape, whose decoded form is already in `out`;
            // without this the raw escape would be copied as well.
            run_start = index_;
            high_bits = 0;
            continue;
        }
        // A control character.
        ++index_;
        return fail(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
}

Result<std::string, TextError> Reader::read_string() {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing a value"));
    if (*p != '"') return fail(error_at_peek("expected value"));
    consume();
    std::string s;
    auto r = read_string_into(s);
    if (!r) return r.failure();
    return s;
}

// Avoids a copy where it can: a string without escapes comes back as a view into the reader's own
// text, any other as a view into `storage`. The result therefore holds only as long as both stay
// alive and unchanged.
Result<std::string_view, TextError> Reader::read_string_view(std::string& storage) {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing a value"));
    if (*p != '"') return fail(error_at_peek("expected value"));
    consume();
    // The scan below moves `end` and leaves the index here, so the full reading can start over
    // from the same place.
    const std::size_t start = index_;
    unsigned char high_bits = 0;
    std::size_t end = start;
    while (end < text_.size() && !ends_string_run[static_cast<unsigned char>(text_[end])]) {
        high_bits |= static_cast<unsigned char>(text_[end]);
        ++end;
    }
    const std::string_view run = text_.substr(start, end - start);
    // The direct view needs the run to stop at the closing quotation mark and to be valid UTF-8.
    if (end < text_.size() && text_[end] == '"' && (high_bits < 0x80 || is_valid_utf8(run))) {
        index_ = end + 1;
        return run;
    }
    // An escape, a fault or the end of the text: the full reading, from the
    // start, decodes the escapes or names the fault where it would anyway.
    storage.clear();
    auto r = read_string_into(storage);
    if (!r) return r.failure();
    return std::string_view(storage);
}

// Expects the index on a minus sign or a digit, as read_value makes sure. The grammar is checked
// first, by hand, and the conversion then works on text known to have the right shape.
Result<Value, TextError> Reader::read_number() {
    std::size_t start = index_;
    bool negative = false;
    if (text_[index_] == '-') {
        negative = true;
        ++index_;
    }
    if (index_ >= text_.size()) return fail(error_here("EOF while parsing a value"));
    char c = text_[index_++];
    if (c == '0') {
        // "01" is refused while "0", "0.5" and "0e1" pass.
        if (index_ < text_.size() && is_digit(text_[index_])) return fail(error_at_peek("invalid number"));
    } else if (c >= '1' && c <= '9') {
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    } else {
        return fail(error_here("invalid number"));
    }
    std::size_t int_end = index_;
    bool is_float = false;
    if (index_ < text_.size() && text_[index_] == '.') {
        ++index_;
        if (index_ >= text_.size()) return fail(error_at_peek("EOF while parsing a value"));
        if (!is_digit(text_[index_])) return fail(error_at_peek("invalid number"));
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
        // A fraction or an exponent makes the number a float even when its value is whole: 1.0 and
        // 1e2 do not become integers.
        is_float = true;
    }
    if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
        ++index_;
        if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
        if (index_ >= text_.size()) return fail(error_here("EOF while parsing a value"));
        char d = text_[index_++];
        if (!is_digit(d)) return fail(error_here("invalid number"));
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
        is_float = true;
    }
    std::string_view num = text_.substr(start, index_ - start);
    if (!is_float) {
        // The sign is left out so that the magnitude can be read as unsigned, which has room for
        // the 2^63 of the lowest signed number.
        std::string_view digits = text_.substr(negative ? start + 1 : start, int_end - (negative ? start + 1 : start));
        std::uint64_t magnitude = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (ec == std::errc() && ptr == digits.data() + digits.size()) {
            if (!negative) return Value(magnitude);
            // An integer zero has no sign, so "-0" is kept as a float and is written back as
            // "-0.0".
            if (magnitude == 0) return Value(-0.0);
            // The limit is 2^63, so -9223372036854775808 is still an integer; one lower falls
            // through to the float reading.
            if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                // Negate in unsigned arithmetic; the result fits in int64.
                std::uint64_t neg = ~magnitude + 1;
                // For a magnitude of 5, `neg` is 2^64 - 5, whose bits read as a signed number are
                // -5.
                std::int64_t v;
                std::memcpy(&v, &neg, sizeof v);
                return Value(static_cast<long long>(v));
            }
        }
        // Beyond the 64-bit ranges: read as a float.
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
    // from_chars gives this one code both for numbers too large and for numbers too close to zero,
    // and leaves `d` unset by the text.
    if (ec == std::errc::result_out_of_range) {
        // Overflow is an error; underflow reads as zero. Tell them apart by
        // the decimal exponent of the first significant digit.
        std::size_t i = negative ? 1 : 0;
        // Starts at -1 so that the first significant digit before the point brings it to 0.
        // "123e400" gives 2, and 2 + 400 is above zero: an error. "1e-400" gives 0 - 400, which
        // reads as zero. The sign of the sum is enough, since numbers that are out of range lie
        // hundreds of powers of ten from 1.
        long long exponent10 = -1;
        bool seen_nonzero = false;
        bool in_fraction = false;
        for (; i < num.size() && num[i] != 'e' && num[i] != 'E'; ++i) {
            if (num[i] == '.') {
                in_fraction = true;
                continue;
            }
            if (!seen_nonzero) {
                if (num[i] != '0') {
                    seen_nonzero = true;
                    if (in_fraction) ++exponent10;
                } else if (in_fraction) {
                    --exponent10;
                }
                if (!seen_nonzero) continue;
            }
            if (!in_fraction) ++exponent10;
        }
        long long exp_part = 0;
        if (i < num.size()) {
            ++i;
            bool exp_negative = false;
            if (num[i] == '+' || num[i] == '-') exp_negative = num[i++] == '-';
            for (; i < num.size(); ++i) {
                // Digits stop counting once the value reaches 100000, so a very long exponent
                // cannot overflow.
                if (exp_part < 100000) exp_part = exp_part * 10 + (num[i] - '0');
            }
            if (exp_negative) exp_part = -exp_part;
        }
        if (seen_nonzero && exponent10 + exp_part > 0) return fail(error_here("number out of range"));
        // Underflow keeps the sign, as "-0" does above.
        return Value(negative ? -0.0 : 0.0);
    }
    if (ec != std::errc() || !std::isfinite(d)) return fail(error_here("number out of range"));
    return Value(d);
}

// The caller must have seen the opening brace, since it is consumed unchecked. The depth limit
// bounds the recursion of read_value and skip_value, so that deeply nested text fails with an
// error and does not exhaust the stack.
Result<void, TextError> Reader::begin_object() {
    if (++depth_ > max_depth_) return fail(error_at_peek("recursion limit exceeded"));
    consume();
    // Every open container has its own frame, so coming back from a nested one does not lose
    // whether the outer one has had its first member.
    frames_.push_back(Frame{});
    return {};
}

// Gives the next key, or an empty optional at the closing brace, which stays in place for
// end_object. After a key the caller has to read the colon and the value before asking again.
Result<std::optional<std::string>, TextError> Reader::next_key() {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing an object"));
    if (*p == '}') return std::optional<std::string>{};
    Frame& frame = frames_.back();
    if (*p == ',' && !frame.first) {
        consume();
        p = peek_token();
        if (!p) return fail(error_at_peek("EOF while parsing a value"));
    } else if (frame.first) {
        // No comma is due before the first key. In "{,}" the comma thus reaches the checks below
        // and fails as a key that is not a string.
        frame.first = false;
    } else {
        return fail(error_at_peek("expected `,` or `}`"));
    }
    if (*p == '"') {
        consume();
        std::string key;
        auto r = read_string_into(key);
        if (!r) return r.failure();
        return std::optional<std::string>(std::move(key));
    }
    // Reached only after a comma, as in {"a":1,}: a brace without one has returned above.
    if (*p == '}') return fail(error_at_peek("trailing comma"));
    return fail(error_at_peek("key must be a string"));
}

Result<void, TextError> Reader::expect_colon() {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing an object"));
    if (*p != ':') return fail(error_at_peek("expected `:`"));
    consume();
    return {};
}

// Looks at the closing brace again instead of relying on next_key, so ending an object with
// members still unread is an error. The frame and the depth count are taken back together, as
// begin_object added them.
Result<void, TextError> Reader::end_object() {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing an object"));
    if (*p == '}') {
        consume();
        frames_.pop_back();
        --depth_;
        return {};
    }
    if (*p == ',') return fail(error_at_peek("trailing comma"));
    return fail(error_at_peek("trailing characters"));
}

// The counterpart of begin_object, with the same depth count and frame stack; the opening bracket
// must have been seen.
Result<void, TextError> Reader::begin_array() {
    if (++depth_ > max_depth_) return fail(error_at_peek("recursion limit exceeded"));
    consume();
    frames_.push_back(Frame{});
    return {};
}

// True means that a value is due next, with any comma before it consumed. False means that the
// closing bracket is ahead, left for end_array to take.
Result<bool, TextError> Reader::next_element() {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing a list"));
    if (*p == ']') return false;
    Frame& frame = frames_.back();
    if (*p == ',' && !frame.first) {
        consume();
        p = peek_token();
        if (!p) return fail(error_at_peek("EOF while parsing a value"));
        if (*p == ']') return fail(error_at_peek("trailing comma"));
        return true;
    }
    if (frame.first) {
        // A comma in first place is let through here and refused by the value reading that
        // follows, so "[,1]" still fails.
        frame.first = false;
        return true;
    }
    return fail(error_at_peek("expected `,` or `]`"));
}

Result<void, TextError> Reader::end_array() {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing a list"));
    if (*p == ']') {
        consume();
        frames_.pop_back();
        --depth_;
        return {};
    }
    // Looks past the comma to tell a trailing comma, as in "[1,]", from an item that was left
    // unread.
    if (*p == ',') {
        consume();
        auto q = peek_token();
        if (q && *q == ']') return fail(error_at_peek("trailing comma"));
    }
    return fail(error_at_peek("trailing characters"));
}

// White space may follow the value, and nothing else.
Result<void, TextError> Reader::finish() {
    if (peek_token()) return fail(error_at_peek("trailing characters"));
    return {};
}

// Reads one value of any kind and leaves the index just behind it. The first character of the
// token decides the kind, and containers call back into this method for their items.
Result<Value, TextError> Reader::read_value() {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing a value"));
    switch (*p) {
        case 'n': {
            consume();
            auto r = expect_ident("ull");
            if (!r) return r.failure();
            return Value(nullptr);
        }
        case 't': {
            consume();
            auto r = expect_ident("rue");
            if (!r) return r.failure();
            return Value(true);
        }
        case 'f': {
            consume();
            auto r = expect_ident("alse");
            if (!r) return r.failure();
            return Value(false);
        }
        case '"': {
            consume();
            std::string s;
            auto r = read_string_into(s);
            if (!r) return r.failure();
            return Value(std::move(s));
        }
        case '[': {
            if (auto r = begin_array(); !r) return r.failure();
            // Items read so far are dropped with this local array when a later one fails, so a
            // caller gets a whole value or an error.
            Array items;
            while (true) {
                auto more = next_element();
                if (!more) return more.failure();
                if (!*more) break;
                auto item = read_value();
                if (!item) return item;
                items.push_back(std::move(*item));
            }
            if (auto r = end_array(); !r) return r.failure();
            return Value(std::move(items));
        }
        case '{': {
            if (auto r = begin_object(); !r) return r.failure();
            Object object;
            // A repeated key keeps its first position and takes the last value.
            std::unordered_map<std::string, std::size_t> positions;
            while (true) {
                auto key = next_key();
                if (!key) return key.failure();
                if (!*key) break;
                if (auto r = expect_colon(); !r) return r.failure();
                auto item = read_value();
                if (!item) return item;
                // The map takes a copy of the key, which may then be moved into the member. size()
                // is the place a new member will get; for a known key emplace changes nothing and
                // returns the earlier place. The map spares a search through all the members for
                // each key.
                auto [it, inserted] = positions.emplace(**key, object.members_.size());
                if (inserted)
                    object.members_.emplace_back(std::move(**key), std::move(*item));
                else
                    object.members_[it->second].second = std::move(*item);
            }
            if (auto r = end_object(); !r) return r.failure();
            return Value(std::move(object));
        }
        default:
            // Nothing is consumed yet, because read_number wants to see the sign or first digit
            // itself.
            if (*p == '-' || is_digit(*p)) return read_number();
            return fail(error_at_peek("expected value"));
    }
}

// Steps over a value without building its containers, yet checks the syntax as strictly as
// read_value: text that is malformed inside a skipped value still fails.
Result<void, TextError> Reader::skip_value() {
    auto p = peek_token();
    if (!p) return fail(error_at_peek("EOF while parsing a value"));
    if (*p == '[') {
        if (auto r = begin_array(); !r) return r;
        while (true) {
            auto more = next_element();
            if (!more) return more.failure();
            if (!*more) break;
            if (auto r = skip_value(); !r) return r;
        }
        return end_array();
    }
    if (*p == '{') {
        if (auto r = begin_object(); !r) return r;
        while (true) {
            auto key = next_key();
            if (!key) return key.failure();
            if (!*key) break;
            if (auto r = expect_colon(); !r) return r;
            if (auto r = skip_value(); !r) return r;
        }
        return end_object();
    }
    // Just scalars are left here; they are read in full and thrown away.
    auto v = read_value();
    if (!v) return v.failure();
    return {};
}

// The whole text must be one value: "1 2" reads the 1 and then fails in finish.
Result<Value, TextError> parse(std::string_view text) {
    Reader reader(text);
    auto value = reader.read_value();
    if (!value) return value;
    if (auto r = reader.finish(); !r) return r.failure();
    return value;
}

// The same reading for callers that want the error as one line of text, with the position written
// into it.
Result<Value> parse_text(std::string_view text) {
    auto value = parse(text);
    if (!value) return fail(value.error().text());
    return std::move(*value);
}

// ---- Numbers ----

namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
    // The longest cases have 20 characters: 18446744073709551615 and -9223372036854775808.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // 24 digits hold every 64-bit integer
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

void write_json_number_text(std::string& out, std::uint64_t value) { append_integer(out, value); }

void write_json_number_text(std::string& out, std::int64_t value) { append_integer(out, value); }

void write_json_number_text(std::string& out, double value) {
    // JSON has no spelling for infinities or NaN, so they become null and do not read back as
    // numbers.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Shortest round-trip digits in scientific form, e.g. "1.5e-07".
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    bool negative = false;
    if (!sci.empty() && sci[0] == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    std::size_t e_pos = sci.find('e');
    std::string digits;
    // Dropping the point leaves the bare digits, to be placed anew by the exponent: "1.5e-07"
    // gives "15" and -7.
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars accepts a minus sign but no plus sign, so the plus has to be stepped over.
    std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);

    if (negative) out += '-';
    // Exponents from -5 to 15 are written out in full and the others in scientific form: 1e15
    // becomes "1000000000000000.0" and 1e16 becomes "1e+16".
    if (exponent >= -5 && exponent <= 15) {
        if (exponent >= 0) {
            std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            // 1500 has the digits "15" and the exponent 3, so two zeros fill up the four places:
            // "1500.0". The ".0" makes the text read back as a float and not as an integer.
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                // 12.5 has the digits "125" and the exponent 1, so the point goes after two of
                // them.
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len, std::string::npos);
            }
        } else {
            // 0.0015 has the exponent -3, which puts two zeros between the point and "15".
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }
    // No ".0" is needed here, because the exponent alone makes the reader take the number as a
    // float. The exponent is written without padding: "1.5e-7".
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += std::to_string(exponent < 0 ? -exponent : exponent);
}

std::string float_text(double value) {
    std::string s;
    write_json_number_text(s, value);
    return s;
}

// ---- Writing ----

void write_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Runs of characters that need no escape go in with one append each.
    // A byte that starts no valid UTF-8 sequence is written as U+FFFD: no
    // line written is ever invalid UTF-8, whatever bytes a text holds.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // As a plain char, a byte from 0x80 up could be negative and would fail the comparisons
        // below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::uint32_t code_point = 0;
            std::size_t length = decode_utf8(text, i, code_point);
            if (length > 0) {
                // The loop's own step covers the last byte of the sequence. The sequence stays in
                // the current run and is copied unchanged.
                i += length - 1;
                continue;
            }
            out.append(text.data() + run, i - run);
            run = i + 1;
            out += "\xEF\xBF\xBD";
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // What is pending goes out first and the run restarts behind this byte, which is then
        // written in escaped form.
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                // The byte is below 0x20 here, so the first two hex digits are zeros: 0x1F gives
                // 001f.
                const char escape[] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
                out.append(escape, sizeof escape);
            }
        }
    }
    // Whatever follows the last escape is still pending, or the whole text if nothing was escaped.
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

namespace {

// `indent` is the nesting level and not a number of blanks; it has an effect in pretty form alone.
// Object members are written in their stored order.
void write_value(std::string& out, const Value& value, int indent, bool pretty) {
    auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    switch (value.kind()) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
        case Kind::Unsigned: write_json_number_text(out, *value.as_u64()); break;
        case Kind::Negative: write_json_number_text(out, *value.as_i64()); break;
        case Kind::Float: write_json_number_text(out, value.as_float()); break;
        case Kind::String: write_json_string(out, value.as_string()); break;
        case Kind::Array: {
            const Array& items = value.as_array();
            out += '[';
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i) out += ',';
                if (pretty) newline(indent + 1);
                write_value(out, items[i], indent + 1, pretty);
            }
            // An empty array stays "[]" on one line; otherwise the closing bracket gets its own
            // line, at the level of the array.
            if (pretty && !items.empty()) newline(indent);
            out += ']';
            break;
        }
        case Kind::Object: {
            const Object& object = value.as_object();
            out += '{';
            bool first = true;
            for (const auto& [key, member] : object) {
                if (!first) out += ',';
                first = false;
                if (pretty) newline(indent + 1);
                write_json_string(out, key);
                out += pretty ? ": " : ":";
                write_value(out, member, indent + 1, pretty);
            }
            if (pretty && !object.empty()) newline(indent);
            out += '}';
            break;
        }
    }
}

}  // namespace

// Appends to `out`, so a longer text can be put together in one buffer.
void write_compact(std::string& out, const Value& value) { write_value(out, value, 0, false); }

std::string to_compact(const Value& value) {
    std::string out;
    write_compact(out, value);
    return out;
}

namespace {

// Counts what write_json_string would write, so a change to the escapes there must be made here
// too. The 2 is for the quotation marks: a text of one letter and one line feed counts 2 + 1 + 2 =
// 5.
std::size_t json_string_size(std::string_view text) {
    std::size_t size = 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // As written: a valid sequence whole, a stray byte as U+FFFD.
            std::uint32_t code_point = 0;
            std::size_t length = decode_utf8(text, i, code_point);
            size += length > 0 ? length : 3;
            if (length > 0) i += length - 1;
        } else if (c >= 0x20 && c != '"' && c != '\\')
            size += 1;
        else if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            size += 2;
        else
            size += 6;
    }
    return size;
}

}  // namespace

// Gives the length of to_compact's text without building it; numbers are the exception and are
// written out to be measured.
std::size_t compact_size(const Value& value) {
    switch (value.kind()) {
        case Kind::Null: return 4;
        case Kind::Bool: return value.as_bool() ? 4 : 5;
        case Kind::Unsigned:
        case Kind::Negative:
        case Kind::Float: return to_compact(value).size();
        case Kind::String: return json_string_size(value.as_string());
        case Kind::Array: {
            const Array& items = value.as_array();
            // Two brackets and one comma fewer than there are items. The test for an empty array
            // keeps size() - 1 from wrapping.
            std::size_t size = 2 + (items.empty() ? 0 : items.size() - 1);
            for (const Value& item : items) size += compact_size(item);
            return size;
        }
        case Kind::Object: {
            const Object& object = value.as_object();
            std::size_t size = 2 + (object.empty() ? 0 : object.size() - 1);
            // The 1 is the colon. For {"a":1} the sum is 2 for the braces, 3 for the key, 1 and 1:
            // 7 bytes.
            for (const auto& [key, member] : object) size += json_string_size(key) + 1 + compact_size(member);
            return size;
        }
    }
    return 0;
}

std::string to_pretty(const Value& value) {
    std::string out;
    write_value(out, value, 0, true);
    return out;
}

// ---- Descriptions ----

namespace {

// Characters written as \u{..} in descriptions: controls and a few
// invisible formatting characters.
bool is_non_printing(std::uint32_t cp) {
    // Such characters would be invisible in a message or change how the text around them is shown,
    // so describe_string spells them out as numbers.
    return is_control_character(cp) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

}  // namespace

std::string describe_string(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp;
        std::size_t n = decode_utf8(text, i, cp);
        // A byte that starts no valid sequence is shown as the replacement character.
        const bool invalid = n == 0;
        // Setting the length to 1 keeps the loop moving; with 0 it would stay on the same byte
        // forever.
        if (invalid) {
            cp = 0xFFFD;
            n = 1;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (is_non_printing(cp)) {
                    out += "\\u{";
                    std::string digits;
                    // Takes the lowest four bits first and puts each digit in front, so 0x200B
                    // becomes "200b" without leading zeros. This uses up `cp`; the step to the
                    // next character depends on `n` alone.
                    do {
                        digits.insert(digits.begin(), hex[cp & 0xF]);
                        cp >>= 4;
                    } while (cp);
                    out += digits;
                    out += '}';
                } else if (invalid) {
                    // The replacement character is written out here, since the text itself holds
                    // just the faulty byte.
                    out += "\xEF\xBF\xBD";
                } else {
                    out.append(text.substr(i, n));
                }
        }
        i += n;
    }
    out += '"';
    return out;
}

// Names a value's kind for a message, with the content for scalars. Arrays and objects get their
// kind alone, which keeps the message short however large they are.
std::string describe_value(const Value& value) {
    switch (value.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return "integer `" + std::to_string(*value.as_u64()) + "`";
        case Kind::Negative: return "integer `" + std::to_string(*value.as_i64()) + "`";
        case Kind::Float: return "floating point `" + float_text(value.as_float()) + "`";
        case Kind::String: return "string " + describe_string(value.as_string());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

}  // namespace halvern::json
