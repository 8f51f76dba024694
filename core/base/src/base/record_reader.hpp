// Reading records from parsed JSON values: request records from command
// arguments, wire messages of the link, records kept as JSON text. One engine
// reads every record, driven by the record's description; no record has
// hand-written parse code.
//
// HOW TO DESCRIBE A RECORD
//
//   struct K9Request {
//       std::string k9_name;
//       std::optional<std::string> breed;
//       std::optional<std::string> status;
//
//       static const records::Description<K9Request>& description();
//   };
//
//   const records::Description<K9Request>& K9Request::description() {
//       using namespace records;
//       static const Description<K9Request> d{"K9Request", {
//           required("k9_name", &K9Request::k9_name),
//           optional("breed", &K9Request::breed),
//           optional("status", &K9Request::status),
//       }};
//       return d;
//   }
//
// (A record with a field named `description` names the function
// `record_description()` instead; `records::description_of<R>()` finds either.)
//
// then `records::read<K9Request>(value)` reads a JSON object by key or a JSON
// array by position; `records::from_json<K9Request>(object)` and
// `records::from_json_seq<K9Request>(array)` read one form only. The field
// order of the description is the declaration order: it is the array form's
// element order and the order in which absent required fields are reported.
//
// Field kinds follow the member's type:
//   std::string                     text            ("a string")
//   bool                            boolean         ("a boolean")
//   std::int32_t / std::int64_t     integer         ("i32" / "i64"; floats refused)
//   std::uint64_t                   unsigned        ("u64")
//   double                          64-bit float    ("f64"; integers converted)
//   std::vector<std::string>        list of text    ("a sequence")
//   std::vector<R>                  list of records (R described; elements may be
//                                                    objects or arrays, mixed)
//   std::vector<StringPair>         rows            (each a two-string array)
//   StringPair                      pair of texts   ("a tuple of size 2")
//   std::map<std::string, int32_t>  map             ("a map")
//   json::Value                     any JSON value  (never fails; null is a value)
//   R (described)                   nested record   ("struct R")
//
// Presence:
//   required(key, &R::m)            absent: "missing field `key`"; null is a kind error
//   optional(key, &R::m)            member is std::optional<T>; absent or null: none
//   defaulted(key, &R::m, v = {})   absent: v; null is a kind error (so a defaulted
//                                   list is not nullable); in the array form the
//                                   field may be left off the end and takes v
//
// Per-field hooks (chain them on the field):
//   .may_be_left_out()              an optional field that an array may leave off
//                                   the end (it is then none); this is how records
//                                   accept several array lengths
//   .also_key("other")              a second key naming the same field; giving both
//                                   fails with "duplicate field `key`"
//   .read_with(fn)                  a reader of the field's own, for a value that
//                                   is not read by the plain rule of its kind;
//                                   fn(const json::Value&) -> Result<T> (T is the
//                                   field's type without std::optional)
//   .secret()                       the field may hold a password: a read error of
//                                   the record may quote it, so such a text is
//                                   answered to the caller but never logged or put
//                                   into a bug report (Description::holds_secret)
//
// Errors are one text each, built from the templates below; they name no
// element index and carry no line or column. The command interface wraps them
// as "invalid args `key` for command `name`: ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace halvern::records {

using StringPair = std::pair<std::string, std::string>;

// ---- Error texts ----

// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json::Value& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value(const json::Value& found, std::string_view expected);
// "invalid length <n>, expected <expected>"
std::string invalid_length(std::size_t n, std::string_view expected);
// "invalid length <n>, expected fewer elements in array"
std::string too_many_elements(std::size_t n);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "struct <name>"
std::string struct_expectation(std::string_view name);
// "struct <name> with <n> elements" ("1 element" in the singular)
std::string array_form_expectation(std::string_view name, std::size_t n);

// ---- Readers of plain kinds ----

Result<std::string> read_text(const json::Value& value);
Result<bool> read_bool(const json::Value& value);
Result<std::int32_t> read_i32(const json::Value& value);
Result<std::int64_t> read_i64(const json::Value& value);
Result<std::uint64_t> read_u64(const json::Value& value);
Result<double> read_f64(const json::Value& value);
Result<std::vector<std::string>> read_string_list(const json::Value& value);
// One row of two texts: a non-array is "a tuple of size 2"; elements are
// read in order before the length is judged.
Result<StringPair> read_string_pair(const json::Value& value);
Result<std::vector<StringPair>> read_string_pair_list(const json::Value& value);
Result<std::map<std::string, std::int32_t>> read_i32_map(const json::Value& value);

// ---- Record descriptions ----

enum class Presence { Required, Optional, Defaulted };

template <class R>
struct Description;

// A record gives its description as `static description()`, or, when one of
// its fields is itself named `description`, as `static record_description()`.
template <class R>
concept DescribedByDescription = requires {
    { R::description() } -> std::same_as<const Description<R>&>;
};
template <class R>
concept DescribedByRecordDescription = requires {
    { R::record_description() } -> std::same_as<const Description<R>&>;
};
template <class R>
concept Described = DescribedByDescription<R> || DescribedByRecordDescription<R>;

// What the command-table export tells the page of a described record: its
// keys in order, whether each is required, and the described records its
// fields hold (nested, or as list elements).
struct RecordShape {
    struct Key {
        std::string_view key;
        bool required;
    };
    std::string_view name;
    std::vector<Key> keys;
    std::vector<RecordShape (*)()> nested;
};

template <Described R>
RecordShape shape_of();

namespace detail {

template <class T>
struct nested_record {
    static constexpr RecordShape (*shape)() = nullptr;
};
template <Described R>
struct nested_record<R> {
    static constexpr RecordShape (*shape)() = &shape_of<R>;
};
template <Described R>
struct nested_record<std::vector<R>> {
    static constexpr RecordShape (*shape)() = &shape_of<R>;
};

}  // namespace detail

template <Described R>
const Description<R>& description_of() {
    if constexpr (DescribedByRecordDescription<R>)
        return R::record_description();
    else
        return R::description();
}

template <Described R>
RecordShape shape_of() {
    const Description<R>& d = description_of<R>();
    RecordShape shape{d.name, {}, {}};
    for (const auto& field : d.fields) {
        shape.keys.push_back({field.key, field.presence == Presence::Required});
        if (field.nested) shape.nested.push_back(field.nested);
    }
    return shape;
}

template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

// How a value of type T is read; specialised per kind below.
template <class T>
struct ValueReader;

template <class R>
struct Field {
    std::string_view key;
    std::vector<std::string_view> other_keys;
    Presence presence = Presence::Required;
    bool left_out_allowed = false;
    bool holds_secret = false;
    // The described record the field holds, if any (see RecordShape).
    RecordShape (*nested)() = nullptr;
    // Reads one present value (null included) into the record.
    std::function<Status(const json::Value&, R&)> read;
    // Gives the field its value when the key is absent (or the array has ended).
    std::function<void(R&)> set_absent;

    Field may_be_left_out() && {
        left_out_allowed = true;
        return std::move(*this);
    }
    Field secret() && {
        holds_secret = true;
        return std::move(*this);
    }
    Field also_key(std::string_view key2) && {
        other_keys.push_back(key2);
        return std::move(*this);
    }
    bool matches(std::string_view k) const {
        if (k == key) return true;
        for (auto other : other_keys)
            if (k == other) return true;
        return false;
    }
    // Reads the field with a reader of its own instead; defined below.
    template <class Fn>
    Field read_with(Fn fn) &&;

    // The member this field fills, kept so read_with can rebind the reader.
    std::function<std::function<Status(const json::Value&, R&)>(std::function<Status(const json::Value&, void*)>)>
        rebind;
};

template <class R>
struct Description {
    std::string_view name;
    std::vector<Field<R>> fields;

    // Position of the field a key names, or none: the key is then ignored.
    std::optional<std::size_t> field_from_key(std::string_view key) const {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].matches(key)) return i;
        return std::nullopt;
    }
    // Whether a read error of this record may quote a password.
    bool holds_secret() const {
        for (const auto& f : fields)
            if (f.holds_secret) return true;
        return false;
    }
    // Shortest array the array form accepts (the longest is fields.size()).
    std::size_t min_array_length() const {
        std::size_t n = fields.size();
        while (n > 0 && (fields[n - 1].left_out_allowed)) --n;
        return n;
    }
};

namespace detail {

template <class T>
std::function<Status(const json::Value&, void*)> plain_reader() {
    return [](const json::Value& value, void* out) -> Status {
        auto r = ValueReader<T>::read(value);
        if (!r) return std::move(r).failure();
        *static_cast<T*>(out) = std::move(r).value();
        return {};
    };
}

template <class R, class M>
std::function<std::function<Status(const json::Value&, R&)>(std::function<Status(const json::Value&, void*)>)>
member_binder(M R::*member) {
    return [member](std::function<Status(const json::Value&, void*)> inner) {
        return [member, inner = std::move(inner)](const json::Value& value, R& record) -> Status {
            return inner(value, &(record.*member));
        };
    };
}

// For an optional member: null gives none, anything else is read as T.
template <class T, class Inner>
std::function<Status(const json::Value&, void*)> nullable(Inner inner) {
    return [inner = std::move(inner)](const json::Value& value, void* out) -> Status {
        auto& slot = *static_cast<std::optional<T>*>(out);
        if (value.is_null()) {
            slot.reset();
            return {};
        }
        T held{};
        auto st = inner(value, &held);
        if (!st) return st;
        slot = std::move(held);
        return {};
    };
}

}  // namespace detail

template <class R, class T>
Field<R> required(std::string_view key, T R::*member) {
    static_assert(!is_std_optional<T>::value, "a required field is not std::optional; use optional()");
    Field<R> f;
    f.key = key;
    f.presence = Presence::Required;
    f.nested = detail::nested_record<T>::shape;
    f.rebind = detail::member_binder(member);
    f.read = f.rebind(detail::plain_reader<T>());
    f.set_absent = [](R&) {};
    return f;
}

template <class R, class T>
Field<R> optional(std::string_view key, std::optional<T> R::*member) {
    Field<R> f;
    f.key = key;
    f.presence = Presence::Optional;
    f.nested = detail::nested_record<T>::shape;
    f.rebind = [member](std::function<Status(const json::Value&, void*)> inner) {
        return detail::member_binder(member)(detail::nullable<T>(std::move(inner)));
    };
    f.read = f.rebind(detail::plain_reader<T>());
    f.set_absent = [member](R& record) { (record.*member).reset(); };
    return f;
}

template <class R, class T>
Field<R> defaulted(std::string_view key, T R::*member, T default_value = T{}) {
    static_assert(!is_std_optional<T>::value, "a defaulted field is not std::optional");
    Field<R> f;
    f.key = key;
    f.presence = Presence::Defaulted;
    f.nested = detail::nested_record<T>::shape;
    f.left_out_allowed = true;
    f.rebind = detail::member_binder(member);
    f.read = f.rebind(detail::plain_reader<T>());
    f.set_absent = [member, default_value](R& record) { record.*member = default_value; };
    return f;
}

template <class R>
template <class Fn>
Field<R> Field<R>::read_with(Fn fn) && {
    std::function<Status(const json::Value&, void*)> inner = [fn](const json::Value& value, void* out) -> Status {
        auto r = fn(value);
        if (!r) return std::move(r).failure();
        using T = std::decay_t<decltype(std::move(r).value())>;
        *static_cast<T*>(out) = std::move(r).value();
        return {};
    };
    read = rebind(std::move(inner));
    return std::move(*this);
}

// ---- Reading a record ----

// Object form: members in the object's order; keys naming no field are
// skipped unread; the first bad value ends the read; then the first absent
// required field in declaration order is reported.
template <Described R>
Result<R> from_json(const json::Object& object) {
    const Description<R>& d = description_of<R>();
    R record{};
    std::vector<bool> filled(d.fields.size(), false);
    for (const auto& [key, value] : object) {
        auto index = d.field_from_key(key);
        if (!index) continue;
        const Field<R>& field = d.fields[*index];
        if (filled[*index]) return fail(duplicate_field(field.key));
        auto st = field.read(value, record);
        if (!st) return std::move(st).failure();
        filled[*index] = true;
    }
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        if (filled[i]) continue;
        const Field<R>& field = d.fields[i];
        if (field.presence == Presence::Required) return fail(missing_field(field.key));
        field.set_absent(record);
    }
    return record;
}

// Array form: element i is field i. An array that ends early fails at the
// first field that may not be left out; surplus elements are never read.
template <Described R>
Result<R> from_json_seq(const json::Array& elements) {
    const Description<R>& d = description_of<R>();
    R record{};
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        const Field<R>& field = d.fields[i];
        if (i < elements.size()) {
            auto st = field.read(elements[i], record);
            if (!st) return std::move(st).failure();
        } else if (field.left_out_allowed) {
            field.set_absent(record);
        } else {
            return fail(invalid_length(i, array_form_expectation(d.name, d.fields.size())));
        }
    }
    if (elements.size() > d.fields.size()) return fail(too_many_elements(elements.size()));
    return record;
}

// Either form, chosen by the value's kind; any other kind is "struct <name>".
template <Described R>
Result<R> read(const json::Value& value) {
    if (value.is_object()) return from_json<R>(value.as_object());
    if (value.is_array()) return from_json_seq<R>(value.as_array());
    return fail(invalid_type(value, struct_expectation(description_of<R>().name)));
}

// A list of records: the value must be an array; each element is read in
// either form; the first bad element's error is the list's error, unchanged.
template <Described R>
Result<std::vector<R>> read_list(const json::Value& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<R> out;
    out.reserve(value.as_array().size());
    for (const auto& element : value.as_array()) {
        auto r = read<R>(element);
        if (!r) return std::move(r).failure();
        out.push_back(std::move(r).value());
    }
    return out;
}

// ---- Value readers by member type ----

template <>
struct ValueReader<std::string> {
    static Result<std::string> read(const json::Value& v) { return read_text(v); }
};
template <>
struct ValueReader<bool> {
    static Result<bool> read(const json::Value& v) { return read_bool(v); }
};
template <>
struct ValueReader<std::int32_t> {
    static Result<std::int32_t> read(const json::Value& v) { return read_i32(v); }
};
template <>
struct ValueReader<std::int64_t> {
    static Result<std::int64_t> read(const json::Value& v) { return read_i64(v); }
};
template <>
struct ValueReader<std::uint64_t> {
    static Result<std::uint64_t> read(const json::Value& v) { return read_u64(v); }
};
template <>
struct ValueReader<double> {
    static Result<double> read(const json::Value& v) { return read_f64(v); }
};
template <>
struct ValueReader<std::vector<std::string>> {
    static Result<std::vector<std::string>> read(const json::Value& v) { return read_string_list(v); }
};
template <>
struct ValueReader<StringPair> {
    static Result<StringPair> read(const json::Value& v) { return read_string_pair(v); }
};
template <>
struct ValueReader<std::vector<StringPair>> {
    static Result<std::vector<StringPair>> read(const json::Value& v) { return read_string_pair_list(v); }
};
template <>
struct ValueReader<std::map<std::string, std::int32_t>> {
    static Result<std::map<std::string, std::int32_t>> read(const json::Value& v) { return read_i32_map(v); }
};
template <>
struct ValueReader<json::Value> {
    static Result<json::Value> read(const json::Value& v) { return v; }
};
template <Described R>
struct ValueReader<R> {
    static Result<R> read(const json::Value& v) { return records::read<R>(v); }
};
template <Described R>
struct ValueReader<std::vector<R>> {
    static Result<std::vector<R>> read(const json::Value& v) { return read_list<R>(v); }
};

}  // namespace halvern::records
