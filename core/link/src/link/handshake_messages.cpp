#include "link/handshake_messages.hpp"

#include "base/record_reader.hpp"

namespace halvern::link {

namespace {

using wire::Read;

// Reads a JWK member into its slot.
Read<void> read_jwk_into(json::Reader& r, PublicJwk& slot) {
    auto value = PublicJwk::from_json(r);
    if (!value) return value.failure();
    slot = std::move(*value);
    return {};
}

Read<void> read_text_into(json::Reader& r, std::string& slot) {
    auto value = wire::read_text(r);
    if (!value) return value.failure();
    slot = std::move(*value);
    return {};
}

void write_jwk(std::string& out, const PublicJwk& jwk) { jwk.to_json(out); }

template <class Message>
std::string text_of(const Message& message) {
    std::string out;
    message.to_json(out);
    return out;
}

}  // namespace

// ---- Envelope ----

std::string envelope_to_json_text(const Envelope& envelope) {
    std::string out;
    wire::ObjectWriter(out).text("iv", envelope.iv).text("data", envelope.data).close();
    return out;
}

wire::Read<Envelope> envelope_from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"iv"}, {"data"}};
    Envelope envelope;
    auto read = wire::read_record(reader, "struct Envelope", members, [&](std::size_t index, json::Reader& r) {
        return read_text_into(r, index == 0 ? envelope.iv : envelope.data);
    });
    if (!read) return read.failure();
    return envelope;
}

// ---- Hello ----

void Hello::to_json(std::string& out) const {
    wire::ObjectWriter(out)
        .text("t", t)
        .text("nodeId", node_id)
        .nested("nodePubJwk", [&](std::string& o) { write_jwk(o, node_pub_jwk); })
        .nested("nodeEphJwk", [&](std::string& o) { write_jwk(o, node_eph_jwk); })
        .text("nodeSig", node_sig)
        .text("challenge", challenge)
        .close();
}

std::string Hello::to_text() const { return text_of(*this); }

wire::Read<Hello> Hello::from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"t"}, {"nodeId"}, {"nodePubJwk"}, {"nodeEphJwk"}, {"nodeSig"}, {"challenge"}};
    Hello m;
    auto read = wire::read_record(reader, "struct Hello", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        switch (index) {
            case 0: return read_text_into(r, m.t);
            case 1: return read_text_into(r, m.node_id);
            case 2: return read_jwk_into(r, m.node_pub_jwk);
            case 3: return read_jwk_into(r, m.node_eph_jwk);
            case 4: return read_text_into(r, m.node_sig);
            default: return read_text_into(r, m.challenge);
        }
    });
    if (!read) return read.failure();
    return m;
}

Result<Hello> Hello::from_text(std::string_view text) { return wire::read_whole<Hello>(text, Hello::from_json); }

// ---- Auth ----

void Auth::to_json(std::string& out) const {
    wire::ObjectWriter(out)
        .text("t", t)
        .number("v", v)
        .text("role", role)
        .text("deviceId", device_id)
        .nested("devicePubJwk", [&](std::string& o) { write_jwk(o, device_pub_jwk); })
        .nested("clientEphJwk", [&](std::string& o) { write_jwk(o, client_eph_jwk); })
        .text("sig", sig)
        .nested("enc", [&](std::string& o) { o += envelope_to_json_text(enc); })
        .close();
}

std::string Auth::to_text() const { return text_of(*this); }

wire::Read<Auth> Auth::from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"t"},           {"v"},   {"role"}, {"deviceId"}, {"devicePubJwk"},
                                               {"clientEphJwk"}, {"sig"}, {"enc"}};
    Auth m;
    auto read = wire::read_record(reader, "struct Auth", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        switch (index) {
            case 0: return read_text_into(r, m.t);
            case 1: {
                auto v = wire::read_u32(r);
                if (!v) return v.failure();
                m.v = *v;
                return {};
            }
            case 2: return read_text_into(r, m.role);
            case 3: return read_text_into(r, m.device_id);
            case 4: return read_jwk_into(r, m.device_pub_jwk);
            case 5: return read_jwk_into(r, m.client_eph_jwk);
            case 6: return read_text_into(r, m.sig);
            default: {
                auto enc = envelope_from_json(r);
                if (!enc) return enc.failure();
                m.enc = std::move(*enc);
                return {};
            }
        }
    });
    if (!read) return read.failure();
    return m;
}

Result<Auth> Auth::from_text(std::string_view text) { return wire::read_whole<Auth>(text, Auth::from_json); }

// ---- AuthFail ----

void AuthFail::to_json(std::string& out) const { wire::ObjectWriter(out).text("t", t).text("reason", reason).close(); }

std::string AuthFail::to_text() const { return text_of(*this); }

// ---- SecureFrame ----

void SecureFrame::to_json(std::string& out) const {
    wire::ObjectWriter(out).text("t", t).text("iv", iv).text("data", data).close();
}

std::string SecureFrame::to_text() const { return text_of(*this); }

wire::Read<SecureFrame> SecureFrame::from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"t"}, {"iv"}, {"data"}};
    SecureFrame m;
    std::string* slots[] = {&m.t, &m.iv, &m.data};
    auto read = wire::read_record(reader, "struct SecureFrame", members,
                                  [&](std::size_t index, json::Reader& r) { return read_text_into(r, *slots[index]); });
    if (!read) return read.failure();
    return m;
}

Result<SecureFrame> SecureFrame::from_text(std::string_view text) {
    return wire::read_whole<SecureFrame>(text, SecureFrame::from_json);
}

// ---- AuthOk ----

namespace {

struct AuthOkFields {
    std::string t, iv, data;
    static const records::Description<AuthOkFields>& description() {
        using namespace records;
        static const Description<AuthOkFields> d{"AuthOk",
                                                 {
                                                     required("t", &AuthOkFields::t),
                                                     required("iv", &AuthOkFields::iv),
                                                     required("data", &AuthOkFields::data),
                                                 }};
        return d;
    }
};

}  // namespace

Result<AuthOk> AuthOk::from_value(const json::Value& value) {
    auto fields = records::read<AuthOkFields>(value);
    if (!fields) return fields.failure();
    return AuthOk{std::move(fields->t), std::move(fields->iv), std::move(fields->data)};
}

// ---- Frames ----

Envelope frame_envelope(const SecureFrame& frame) { return Envelope{frame.iv, frame.data}; }
Envelope frame_envelope(const AuthOk& frame) { return Envelope{frame.iv, frame.data}; }

SecureFrame new_secure_frame(std::string type, Envelope envelope) {
    return SecureFrame{std::move(type), std::move(envelope.iv), std::move(envelope.data)};
}

// ---- The reply to Auth ----

Result<AuthOk> read_auth_reply(std::string_view text) {
    json::Reader reader(text, wire::max_depth);
    auto value = reader.read_value();
    if (!value) return fail("bad auth reply: " + value.error().text());
    if (auto end = reader.finish(); !end) return fail("bad auth reply: " + end.error().text());
    const json::Value* t = value->find("t");
    if (!t || !t->is_string()) return fail("unexpected auth reply: None");
    if (t->as_string() == auth_fail_type) {
        const json::Value* reason = value->find("reason");
        return fail("auth-fail: " + (reason && reason->is_string() ? reason->as_string() : std::string("unknown")));
    }
    if (t->as_string() != auth_ok_type) return fail("unexpected auth reply: Some(" + json::describe_string(t->as_string()) + ")");
    return AuthOk::from_value(*value);
}

}  // namespace halvern::link
