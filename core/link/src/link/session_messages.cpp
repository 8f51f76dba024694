/*
 * Turns session messages into compact JSON and back, and joins both directions to the envelope
 * functions. Sealing runs a message's to_json into a new string and passes its bytes to
 * seal_envelope; opening runs open_envelope, then a whole-text reader that drives the message's
 * from_json. In those from_json methods read_record gets a member table and a callback that
 * receives a member's index, so table order and callback cases must change together. The push
 * records take another road, through json::Value and a Description, because they travel inside an
 * RpcRequest's payload and an RpcResponse's result.
 */
#include "link/session_messages.hpp"

#include <utility>

#include "base/record_reader.hpp"

namespace halvern::link {

namespace {

using wire::Read;

// The members of every session message but `granted` and the push records
// are optional after the required ones, and an array may stop after them.
constexpr auto later = wire::Presence::Defaulted;

// Fits a reader that returns a value to the callbacks below, which fill a slot and report only
// success or failure. The slot is assigned after the check, so a failed read leaves it as it was
// and the reader's failure goes up unchanged.
Read<void> read_text_into(json::Reader& r, std::string& slot) {
    auto value = wire::read_text(r);
    if (!value) return value.failure();
    slot = std::move(*value);
    return {};
}

// A successful read replaces the slot even when it yields no text, so the slot afterwards mirrors
// what was read.
Read<void> read_optional_text_into(json::Reader& r, std::optional<std::string>& slot) {
    auto value = wire::read_optional_text(r);
    if (!value) return value.failure();
    slot = std::move(*value);
    return {};
}

// The counterpart for members that may hold any JSON; the parsed value is moved, since a manifest
// or body can be large.
Read<void> read_optional_any_into(json::Reader& r, std::optional<json::Value>& slot) {
    auto value = wire::read_optional_any(r);
    if (!value) return value.failure();
    slot = std::move(*value);
    return {};
}

// Works for any message whose to_json appends to a string. The text starts empty here because
// to_json adds to what is already there rather than replacing it.
template <class Message>
Result<Envelope> seal(const SessionKey& key, const Message& message) {
    std::string text;
    message.to_json(text);
    return seal_envelope(key, text);
}

// Message is deduced from the reader passed in, so naming the reader is what selects the type that
// comes out.
template <class Message>
Result<Message> open(const SessionKey& key, EnvelopeView envelope,
                     Result<Message> (*from_text)(std::string_view)) {
    // An envelope that does not open returns here with its own error, before any JSON is read; the
    // "bad json plaintext" prefix therefore marks a message that opened but did not parse.
    auto plaintext = open_envelope(key, envelope);
    if (!plaintext) return plaintext.failure();
    // The reader gets a view of the opened bytes, not a copy, so `plaintext` has to stay alive
    // until from_text has returned.
    auto message = from_text(std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    if (!message) return fail("bad json plaintext: " + message.error());
    return message;
}

// One string per entry, in the same order and with duplicates kept; an empty list gives an empty
// array.
json::Value text_list_value(const std::vector<std::string>& texts) {
    json::Array items;
    for (const auto& t : texts) items.emplace_back(t);
    return items;
}

}  // namespace

// ---- DeviceIdentityPayload ----

void DeviceIdentityPayload::to_json(std::string& out) const {
    wire::ObjectWriter(out).text("name", name).text("badge", badge).text("unit", unit).text("nonce", nonce).close();
}

wire::Read<DeviceIdentityPayload> DeviceIdentityPayload::from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"name"}, {"badge"}, {"unit"}, {"nonce"}};
    DeviceIdentityPayload m;
    // Runs parallel to `members`: index 2 is "unit" in the table and &m.unit here. Reordering one
    // without the other would put texts in the wrong fields.
    std::string* slots[] = {&m.name, &m.badge, &m.unit, &m.nonce};
    auto read = wire::read_record(reader, "struct DeviceIdentityPayload", members,
                                  [&](std::size_t index, json::Reader& r) { return read_text_into(r, *slots[index]); });
    if (!read) return read.failure();
    return m;
}

// ---- SessionInfo ----

void SessionInfo::to_json(std::string& out) const {
    wire::ObjectWriter(out)
        .text("nodeId", node_id)
        .text("role", role)
        .text("deviceId", device_id)
        .text_list("granted", granted)
        .close();
}

// Builds by hand the same keys in the same order as to_json; a member added to one has to be added
// to the other, and to the table in from_json.
json::Value SessionInfo::to_json_value() const {
    json::Object o;
    o.append("nodeId", node_id);
    o.append("role", role);
    o.append("deviceId", device_id);
    o.append("granted", text_list_value(granted));
    return o;
}

wire::Read<SessionInfo> SessionInfo::from_json(json::Reader& reader) {
    // Only "granted" may be missing. When it is, the callback has nothing to store and the list
    // keeps its initial empty state.
    static constexpr wire::Member members[] = {{"nodeId"}, {"role"}, {"deviceId"}, {"granted", later}};
    SessionInfo m;
    std::string* slots[] = {&m.node_id, &m.role, &m.device_id};
    auto read = wire::read_record(reader, "struct SessionInfo", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        // Indexes 0 to 2 are the texts and have a slot each; index 3, "granted", would lie past
        // the end of `slots` and so goes on to the list reader.
        if (index < 3) return read_text_into(r, *slots[index]);
        auto granted = wire::read_text_list(r);
        if (!granted) return granted.failure();
        m.granted = std::move(*granted);
        return {};
    });
    if (!read) return read.failure();
    return m;
}

// ---- RpcRequest ----

void RpcRequest::to_json(std::string& out) const {
    // Room for a review's payload at once rather than by doubling.
    constexpr std::size_t punctuation = sizeof R"({"id":"","kind":"","payload":})";
    // reserve takes a total, hence out.size() for text already present. The literal has 30
    // characters and sizeof counts its final zero, making 31: with an empty `out`, an id of 2, a
    // kind of 11 and a payload of 4 characters, 48 are reserved for a text of 47. Escapes in id or
    // kind are not counted; the string then grows as usual.
    out.reserve(out.size() + punctuation + id.size() + kind.size() + json::compact_size(payload));
    wire::ObjectWriter(out).text("id", id).text("kind", kind).value("payload", payload).close();
}

// All three members are required, so a request without a payload is refused, while one whose
// payload is null is read and keeps that null.
wire::Read<RpcRequest> RpcRequest::from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"id"}, {"kind"}, {"payload"}};
    RpcRequest m;
    auto read = wire::read_record(reader, "struct RpcRequest", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        if (index == 0) return read_text_into(r, m.id);
        if (index == 1) return read_text_into(r, m.kind);
        auto payload = wire::read_any(r);
        if (!payload) return payload.failure();
        m.payload = std::move(*payload);
        return {};
    });
    if (!read) return read.failure();
    return m;
}

// ---- RpcResponse ----

void RpcResponse::to_json(std::string& out) const {
    // The writer needs a name here because two members are conditional; close comes last, after
    // whichever of them were written. Nothing ties `ok` to them: a response with both or neither
    // is written as it stands.
    wire::ObjectWriter w(out);
    w.text("id", id).boolean("ok", ok);
    if (result) w.value("result", *result);
    if (error) w.text("error", *error);
    w.close();
}

wire::Read<RpcResponse> RpcResponse::from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"id"}, {"ok"}, {"result", later}, {"error", later}};
    RpcResponse m;
    auto read = wire::read_record(reader, "struct RpcResponse", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        switch (index) {
            case 0: return read_text_into(r, m.id);
            case 1: {
                auto ok = wire::read_bool(r);
                if (!ok) return ok.failure();
                m.ok = *ok;
                return {};
            }
            case 2: return read_optional_any_into(r, m.result);
            // Index 3, "error", the last entry of the table. A member added after it would land
            // here too unless it gets a case of its own.
            default: return read_optional_text_into(r, m.error);
        }
    });
    if (!read) return read.failure();
    return m;
}

// ---- PushRequest and PushAck ----

json::Value PushRequest::to_json_value() const {
    json::Object o;
    o.append("to", to);
    o.append("dtype", dtype);
    o.append("manifest", manifest);
    o.append("body", body);
    return o;
}

const records::Description<PushRequest>& PushRequest::description() {
    using namespace records;
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. The keys have to match those to_json_value writes.
    static const Description<PushRequest> d{"PushRequest",
                                            {
                                                required("to", &PushRequest::to),
                                                required("dtype", &PushRequest::dtype),
                                                required("manifest", &PushRequest::manifest),
                                                required("body", &PushRequest::body),
                                            }};
    return d;
}

Result<PushRequest> PushRequest::from_value(const json::Value& value) { return records::read<PushRequest>(value); }

// Lifts the two large members out, lets the copying overload check what is left, then puts them
// back into the result. For {"to":"a","dtype":"b","manifest":null,"body":{"x":1}} the null stays
// in place, body is read as {} and {"x":1} is moved in at the end.
Result<PushRequest> PushRequest::from_value(json::Value&& value) {
    // Anything but an object, the array form included, is read by the copying overload.
    // std::as_const selects it; passing the value on as an rvalue would call this function again
    // without end.
    if (!value.is_object()) return from_value(std::as_const(value));
    // The reader takes any JSON in these two members, so an empty object in
    // their place reads the same; the values themselves, a review's bulk,
    // are moved in afterwards. Null stays: it costs nothing to copy.
    json::Object& object = value.as_object();
    std::optional<json::Value> manifest, body;
    // A missing key leaves both the object and the slot alone, so the read below still finds the
    // member missing and refuses the request.
    auto take = [&](std::string_view key, std::optional<json::Value>& slot) {
        json::Value* member = object.find(key);
        if (member && !member->is_null()) slot = std::exchange(*member, json::Value(json::Object{}));
    };
    take("manifest", manifest);
    take("body", body);
    auto push = from_value(std::as_const(value));
    // On failure the values already taken are destroyed with the locals, and the caller's object
    // is left with empty objects in their place. It must not be used afterwards as if it were
    // untouched.
    if (!push) return push;
    if (manifest) push->manifest = std::move(*manifest);
    if (body) push->body = std::move(*body);
    return push;
}

json::Value PushAck::to_json_value() const {
    json::Object o;
    o.append("delivered", delivered);
    o.append("messageId", message_id);
    return o;
}

const records::Description<PushAck>& PushAck::description() {
    using namespace records;
    static const Description<PushAck> d{"PushAck",
                                        {
                                            required("delivered", &PushAck::delivered),
                                            required("messageId", &PushAck::message_id),
                                        }};
    return d;
}

Result<PushAck> PushAck::from_value(const json::Value& value) { return records::read<PushAck>(value); }

// ---- AppEvent ----

void AppEvent::to_json(std::string& out) const {
    wire::ObjectWriter(out)
        .text("kind", kind)
        .optional_text("from", from)
        .optional_text("messageId", message_id)
        .optional_text("dtype", dtype)
        .optional_value("manifest", manifest)
        .optional_value("body", body)
        .optional_text("decision", decision)
        .optional_text("note", note)
        .close();
}

// Must list the same eight keys as to_json, since both forms stand for one event.
json::Value AppEvent::to_json_value() const {
    json::Object o;
    o.append("kind", kind);
    o.append("from", from);
    o.append("messageId", message_id);
    o.append("dtype", dtype);
    // An absent manifest and one that holds null come out alike, and so do the two cases of body.
    o.append("manifest", manifest ? *manifest : json::Value());
    o.append("body", body ? *body : json::Value());
    o.append("decision", decision);
    o.append("note", note);
    return o;
}

// Only "kind" is required, so a notice needs to carry just the members that matter to its kind.
// The cases follow the table, with "note" at index 7 as the default.
wire::Read<AppEvent> AppEvent::from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"kind"},          {"from", later},     {"messageId", later},
                                               {"dtype", later},  {"manifest", later}, {"body", later},
                                               {"decision", later}, {"note", later}};
    AppEvent m;
    auto read = wire::read_record(reader, "struct AppEvent", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        switch (index) {
            case 0: return read_text_into(r, m.kind);
            case 1: return read_optional_text_into(r, m.from);
            case 2: return read_optional_text_into(r, m.message_id);
            case 3: return read_optional_text_into(r, m.dtype);
            case 4: return read_optional_any_into(r, m.manifest);
            case 5: return read_optional_any_into(r, m.body);
            case 6: return read_optional_text_into(r, m.decision);
            default: return read_optional_text_into(r, m.note);
        }
    });
    if (!read) return read.failure();
    return m;
}

// ---- Whole texts ----

Result<DeviceIdentityPayload> device_identity_from_text(std::string_view text) {
    // These wrappers give the from_json methods the plain signature, text in and Result out, that
    // open expects of its reader.
    return wire::read_whole<DeviceIdentityPayload>(text, DeviceIdentityPayload::from_json);
}
Result<SessionInfo> session_info_from_text(std::string_view text) {
    return wire::read_whole<SessionInfo>(text, SessionInfo::from_json);
}
Result<RpcRequest> rpc_request_from_text(std::string_view text) {
    return wire::read_whole<RpcRequest>(text, RpcRequest::from_json);
}
Result<RpcResponse> rpc_response_from_text(std::string_view text) {
    return wire::read_whole<RpcResponse>(text, RpcResponse::from_json);
}
Result<AppEvent> app_event_from_text(std::string_view text) {
    return wire::read_whole<AppEvent>(text, AppEvent::from_json);
}

// ---- Sealing and opening ----

Result<Envelope> seal_device_identity(const SessionKey& key, const DeviceIdentityPayload& payload) {
    return seal(key, payload);
}
Result<Envelope> seal_session_info(const SessionKey& key, const SessionInfo& info) { return seal(key, info); }
Result<Envelope> seal_rpc_request(const SessionKey& key, const RpcRequest& request) { return seal(key, request); }
Result<Envelope> seal_rpc_response(const SessionKey& key, const RpcResponse& response) { return seal(key, response); }
Result<Envelope> seal_app_event(const SessionKey& key, const AppEvent& event) { return seal(key, event); }

// Each opening function differs from the next only in the reader it names. An envelope holding
// another kind of message is caught only if its JSON does not fit that reader.
Result<DeviceIdentityPayload> open_device_identity(const SessionKey& key, EnvelopeView envelope) {
    return open(key, envelope, device_identity_from_text);
}
Result<SessionInfo> open_session_info(const SessionKey& key, EnvelopeView envelope) {
    return open(key, envelope, session_info_from_text);
}
Result<RpcRequest> open_rpc_request(const SessionKey& key, EnvelopeView envelope) {
    return open(key, envelope, rpc_request_from_text);
}
Result<RpcResponse> open_rpc_response(const SessionKey& key, EnvelopeView envelope) {
    return open(key, envelope, rpc_response_from_text);
}
Result<AppEvent> open_app_event(const SessionKey& key, EnvelopeView envelope) {
    return open(key, envelope, app_event_from_text);
}

}  // namespace halvern::link
