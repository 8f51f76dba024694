// The program's one JSON library: the value model, the text reader with its
// positioned syntax errors, and the compact and pretty writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace halvern::json {

class Value;
using Array = std::vector<Value>;

// An object keeps its members in insertion order (for parsed text: the order
// of the text). Keys are unique: setting a key that exists replaces its value
// in place.
class Object {
public:
    using Member = std::pair<std::string, Value>;

    Object() = default;
    Object(std::initializer_list<Member> members);

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Replaces the value of an existing key where it stands, else appends.
    void set(std::string key, Value value);
    // Appends without looking for an existing key; for writers that know
    // their keys are distinct (result records).
    void append(std::string key, Value value);

    // Defined after Value, which must be complete there.
    std::size_t size() const;
    bool empty() const;
    auto begin() const { return members_.begin(); }
    auto end() const { return members_.end(); }
    const std::vector<Member>& members() const { return members_; }

    bool operator==(const Object& other) const;

private:
    friend class Reader;
    std::vector<Member> members_;
};

enum class Kind { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

// A JSON value. Numbers keep the kind they were written in: an unsigned
// integer (0 to 2^64-1), a negative integer (down to -2^63), or a float
// (anything with a fraction or exponent, "-0", or an integer out of range).
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int i) : Value(static_cast<long long>(i)) {}
    Value(long i) : Value(static_cast<long long>(i)) {}
    Value(long long i);
    Value(unsigned u) : data_(static_cast<std::uint64_t>(u)) {}
    Value(unsigned long u) : data_(static_cast<std::uint64_t>(u)) {}
    Value(unsigned long long u) : data_(static_cast<std::uint64_t>(u)) {}
    Value(double d) : data_(d) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    // An optional becomes null when it holds nothing.
    template <class T>
    Value(const std::optional<T>& opt) {
        if (opt) *this = Value(*opt);
    }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Negative; }
    bool is_float() const { return kind() == Kind::Float; }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors of the held alternative; calling one of the wrong kind is a
    // programming error (std::bad_variant_access).
    bool as_bool() const { return std::get<bool>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }
    double as_float() const { return std::get<double>(data_); }

    // The integer when this is an integer that fits, else none.
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;
    // Any number as a 64-bit float (integers converted to the nearest), else none.
    std::optional<double> as_f64() const;

    // Member of an object by key; null when this is no object or lacks the key.
    const Value* find(std::string_view key) const;

    bool operator==(const Value& other) const;

private:
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }

// ---- Reading text ----

// A syntax or record-reading error with the place at which reading stopped.
struct TextError {
    std::string message;
    std::size_t line = 1;    // from 1
    std::size_t column = 0;  // bytes from the start of the line

    // "<message> at line L column C"
    std::string text() const;
};

inline constexpr int max_nesting_depth = 128;

// A pull reader over JSON text. It reads in one pass; record readers that
// need positioned errors (the stored identity files) drive it directly,
// everything else calls parse().
//
// Error positions: `error_here` names the place just after the last byte
// consumed, `error_at_peek` the byte about to be read (as the line/column of
// a one-based column count of it).
class Reader {
public:
    // `max_depth`: the deepest nesting of arrays and objects allowed, the
    // outermost value counting as level 1.
    explicit Reader(std::string_view text, int max_depth = max_nesting_depth) : text_(text), max_depth_(max_depth) {}

    // Skips white space and returns the next byte without consuming it, or
    // none at the end of the text.
    std::optional<char> peek_token();
    void consume() { ++index_; }
    // Bytes of the text read so far: with peek_token before and after a
    // value, the value's own text is the span between.
    std::size_t offset() const { return index_; }

    // A whole value of any kind (nesting counted against the depth limit).
    Result<Value, TextError> read_value();
    // Skips a whole value, checking its syntax, without keeping it.
    Result<void, TextError> skip_value();
    // A string value; the next token must be '"'.
    Result<std::string, TextError> read_string();
    // The same string, viewed where it stands in the text when it holds no
    // escape (a large plain value is then not copied), else decoded into
    // `storage` and viewed there. Checks and errors are read_string's.
    Result<std::string_view, TextError> read_string_view(std::string& storage);
    // The ':' between a member's key and its value.
    Result<void, TextError> expect_colon();

    // Structure, for record readers. `begin_object` consumes '{' (checking
    // depth); `next_key` returns the next member's key (consuming the comma
    // before it; the colon after it is `expect_colon`'s), or none at '}'
    // (not consumed);
    // `end_object` consumes the '}'. Arrays likewise; `next_element` returns
    // false at ']' and true when an element follows (left unread).
    Result<void, TextError> begin_object();
    Result<std::optional<std::string>, TextError> next_key();
    Result<void, TextError> end_object();
    Result<void, TextError> begin_array();
    Result<bool, TextError> next_element();
    // Closes an array whose reader wants no more elements: a further
    // element is "trailing characters", a comma before ']' "trailing comma".
    Result<void, TextError> end_array();
    // After the top-level value only white space may follow.
    Result<void, TextError> finish();

    TextError error_here(std::string message) const;
    TextError error_at_peek(std::string message) const;

private:
    Result<Value, TextError> read_number();
    Result<void, TextError> expect_ident(std::string_view rest);
    Result<void, TextError> read_string_into(std::string& out);
    Result<void, TextError> read_unicode_escape(std::string& out);
    Result<std::uint32_t, TextError> read_hex4();
    TextError position_error(std::string message, std::size_t index) const;

    std::string_view text_;
    std::size_t index_ = 0;
    int max_depth_;
    int depth_ = 0;
    struct Frame {
        bool first = true;
    };
    std::vector<Frame> frames_;
};

// Parses a whole text as one JSON value.
Result<Value, TextError> parse(std::string_view text);
// The same, with the error already written as "<message> at line L column C".
Result<Value> parse_text(std::string_view text);

// ---- Writing text ----

// Compact text: no white space between tokens.
std::string to_compact(const Value& value);
// The same text appended to `out`, for writers that reuse one buffer.
void write_compact(std::string& out, const Value& value);
// The length of the compact text, without writing it.
std::size_t compact_size(const Value& value);
// Two-space indented text, "key": value, empty containers as [] and {}.
std::string to_pretty(const Value& value);

// Appends a number's text: integers in decimal; floats as the shortest text
// that reads back the same, plain between 1e-5 and 1e16 (always with a
// fraction), otherwise with a signed exponent; non-finite floats as null.
void write_json_number_text(std::string& out, std::uint64_t value);
void write_json_number_text(std::string& out, std::int64_t value);
void write_json_number_text(std::string& out, double value);
std::string float_text(double value);

// Appends a string as a JSON string literal.
void write_json_string(std::string& out, std::string_view text);

// ---- Describing values in reader errors ----

// What an "invalid type: <found>, expected <...>" text says was found:
// null, boolean `true`, integer `-5`, floating point `2.0`, string "..." ,
// sequence, map.
std::string describe_value(const Value& value);
// The string form used in describe_value: quoted, with \" \\ \n \r \t \0
// and \u{..} for other non-printing characters.
std::string describe_string(std::string_view text);

}  // namespace halvern::json
