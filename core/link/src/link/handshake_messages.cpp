/*
 * Turns the link's connection messages into compact JSON text and back, and limits what a peer's
 * own words may show. Writing goes through to_json, which appends to a given string and which
 * to_text wraps; reading goes through from_json, which from_text runs over a whole text.
 * SecureFrame is read by way of ReceivedFrame, whose views point into the received text, so both
 * follow one set of rules. The reply to Auth takes another path: read_auth_reply parses it into a
 * json::Value first, because its `t` decides how the rest is read.
 */
#include "link/handshake_messages.hpp"

#include "base/record_reader.hpp"
#include "base/text.hpp"
#include "link/hex.hpp"

namespace halvern::link {

namespace {

using wire::Read;

// Reads a JWK member into its slot.
Read<void> read_jwk_into(json::Reader& r, PublicJwk& slot) {
    // The value moves into its slot after the read has succeeded, so a failed read leaves the slot
    // as it was and hands its error up unchanged.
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
    // The index given to the callback is the position in this table, so the table and the choice
    // below change together: 0 is "iv", 1 is "data".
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
    // Table order and case numbers are one agreement: "nodeEphJwk" stands at index 3 and case 3
    // reads it into node_eph_jwk. Moving a member in one place alone would fill the wrong field.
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
    // envelope_to_json_text gives a whole object, so `enc` is appended as it is; written as a text
    // member it would be quoted and escaped.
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
                // Whatever number read_u32 accepts is taken here. Whether the host serves that
                // version is left to check_auth, which can answer with a reason instead of a parse
                // error.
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

std::string SecureFrame::to_text() const {
    // The frame is mostly `data`: room for it all at once saves growing a
    // review's megabytes step by step.
    constexpr std::size_t punctuation = sizeof R"({"t":"","iv":"","data":""})";
    std::string out;
    // sizeof counts the literal's closing null, so the room is one byte more than the punctuation
    // needs. A field that needs escapes makes the string grow past it.
    out.reserve(punctuation + t.size() + iv.size() + data.size());
    to_json(out);
    return out;
}

wire::Read<SecureFrame> SecureFrame::from_json(json::Reader& reader) {
    // Going through ReceivedFrame gives both readers the same checks and errors. The copies made
    // here let a SecureFrame outlive the received text.
    auto frame = ReceivedFrame::from_json(reader);
    if (!frame) return frame.failure();
    return SecureFrame{std::string(frame->t()), std::string(frame->iv()), std::string(frame->data())};
}

Result<SecureFrame> SecureFrame::from_text(std::string_view text) {
    return wire::read_whole<SecureFrame>(text, SecureFrame::from_json);
}

wire::Read<void> ReceivedFrame::read_text(json::Reader& reader, Text& slot) {
    // The checks of a text member, as wire::read_text makes them.
    auto p = reader.peek_token();
    if (!p || *p != '"') return fail(records::stored::invalid_type(reader, "a string"));
    auto text = reader.read_string_view(slot.decoded);
    if (!text) return text.failure();
    // A text with an escape is decoded into slot.decoded and the answer views that; otherwise it
    // views the received text. Comparing the start addresses tells the two apart.
    slot.is_decoded = text->data() == slot.decoded.data();
    // No view of a decoded text is stored: moving the frame can move a short string's characters
    // with it and leave the view pointing at the old place. Text::text() makes the view afresh
    // from `decoded`.
    slot.in_place = slot.is_decoded ? std::string_view() : *text;
    return {};
}

wire::Read<ReceivedFrame> ReceivedFrame::from_json(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"t"}, {"iv"}, {"data"}};
    ReceivedFrame m;
    // The slots stand in the order of `members`, so the index picks the matching one.
    Text* slots[] = {&m.t_, &m.iv_, &m.data_};
    auto read = wire::read_record(reader, "struct SecureFrame", members,
                                  [&](std::size_t index, json::Reader& r) { return read_text(r, *slots[index]); });
    if (!read) return read.failure();
    return m;
}

Result<ReceivedFrame> ReceivedFrame::from_text(std::string_view text) {
    return wire::read_whole<ReceivedFrame>(text, ReceivedFrame::from_json);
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

Result<std::string> sealed_frame_text(std::string_view type, const SessionKey& key, std::string_view payload) {
    // The form of SecureFrame::to_json: hex digits need no escapes, so the
    // two envelope texts stand between plain quotation marks.
    constexpr std::size_t punctuation = sizeof R"({"t":"","iv":"","data":""})";
    const EnvelopeIv iv = new_envelope_iv();
    std::string out;
    // Hex takes two digits a byte: a payload of 100 bytes reserves 2 * (100 + 16) = 232 characters
    // for `data`.
    out.reserve(punctuation + type.size() + 2 * iv.size() + 2 * (payload.size() + 16));
    out += R"({"t":)";
    // write_json_string adds the type's quotation marks itself, so the piece before it ends at the
    // colon and the one after it starts with a comma.
    json::write_json_string(out, type);
    out += R"(,"iv":")";
    append_hex(out, iv);
    out += R"(","data":")";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
    // On failure the half-written frame is dropped with `out`, and the caller gets the error
    // alone.
    if (auto sealed = seal_envelope_data(key, iv, std::span<const std::uint8_t>(bytes, payload.size()), out); !sealed)
        return sealed.failure();
    out += R"("})";
    return out;
}

// ---- The reply to Auth ----

namespace {

// Line feed, vertical tab, form feed, carriage return, next line.
bool is_line_break(std::uint32_t code_point) {
    return (code_point >= 0x0A && code_point <= 0x0D) || code_point == 0x85;
}

// Where the text's first peer_text_characters characters end.
std::size_t end_of_kept(std::string_view text) {
    // `kept` is a byte offset while `characters` counts code points: 500 letters of two bytes each
    // end at offset 1000, so the cut does not split a character.
    std::size_t kept = 0;
    for (std::size_t characters = 0; kept < text.size() && characters < peer_text_characters; ++characters) {
        std::uint32_t code_point = 0;
        const std::size_t length = decode_utf8(text, kept, code_point);
        kept += length == 0 ? 1 : length;  // a byte that starts no character counts as one
    }
    return kept;
}

}  // namespace

std::string cut_peer_text(std::string_view text) {
    const std::size_t kept = end_of_kept(text);
    // A text of exactly 500 characters comes back unchanged; one of 501 keeps its first 500 and
    // gains the ellipsis.
    if (kept == text.size()) return std::string(text);
    return std::string(text.substr(0, kept)) + "\u2026";
}

// Cuts first and cleans second, so dropped control characters use up part of the 500 and a long
// text costs no more work than its kept part. "bad\r\nkey" becomes "bad key": both break
// characters are skipped and one blank is written before the k. A bell between two letters goes
// without a blank.
std::string peer_text(std::string_view text) {
    const std::size_t kept = end_of_kept(text);
    std::string shown;
    // The ellipsis takes three bytes in UTF-8. A blank stands for at least one dropped byte, so
    // the cleaned text is no longer than `kept`.
    shown.reserve(kept + 3);
    bool broken = false;  // a line break since the last character kept
    for (std::size_t at = 0; at < kept;) {
        std::uint32_t code_point = 0;
        const std::size_t length = decode_utf8(text, at, code_point);
        if (length != 0 && code_point != '\t' && is_control_character(code_point)) {
            broken = broken || is_line_break(code_point);
            at += length;
            continue;
        }
        // The blank waits for the next kept character, so a break at the start or the end of the
        // text leaves none.
        if (broken && !shown.empty()) shown += ' ';
        broken = false;
        const std::size_t taken = length == 0 ? 1 : length;
        shown.append(text.substr(at, taken));
        at += taken;
    }
    if (kept < text.size()) shown += "\u2026";
    return shown;
}

Result<AuthOk> read_auth_reply(std::string_view text) {
    json::Reader reader(text, wire::max_depth);
    auto value = reader.read_value();
    if (!value) return fail("bad auth reply: " + value.error().text());
    // Further text after the first JSON value makes the reply bad as well.
    if (auto end = reader.finish(); !end) return fail("bad auth reply: " + end.error().text());
    const json::Value* t = value->find("t");
    if (!t || !t->is_string()) return fail("unexpected auth reply: None");
    if (t->as_string() == auth_fail_type) {
        const json::Value* reason = value->find("reason");
        return fail("auth-fail: " + (reason && reason->is_string() ? peer_text(reason->as_string()) : std::string("unknown")));
    }
    // The peer's text is cut before it is described: describing adds escapes, and a later cut
    // could fall inside one.
    if (t->as_string() != auth_ok_type)
        return fail("unexpected auth reply: Some(" + json::describe_string(cut_peer_text(t->as_string())) + ")");
    return AuthOk::from_value(*value);
}

}  // namespace halvern::link
