// The sealed session messages, the push records and the link records:
// exact written forms, every reading rule with its text, and sealing and
// opening end to end.
#include <gtest/gtest.h>

#include "link/link_records.hpp"
#include "link/session_messages.hpp"
#include "link_test_support.hpp"

namespace halvern::link {
namespace {

// For JSON literals known to be valid: the value is taken without looking at whether parsing
// succeeded.
json::Value parsed(std::string_view text) { return json::parse(text).value(); }

// Collects what to_json appends to a string. This is the direct text writer, separate from
// to_json_value, which builds a JSON value first; the tests compare the two where a record has
// both.
template <class M>
std::string text_of(const M& m) {
    std::string out;
    m.to_json(out);
    return out;
}

// Pins the written form byte for byte, including how empty and absent members appear. An empty
// badge and an empty granted list are still written, and quotes inside a name are escaped.
TEST(SessionWriters, ExactBytes) {
    EXPECT_EQ(text_of(DeviceIdentityPayload{"Ada \"A\" Smith", "", "Rex", "c0ffee"}),
              R"({"name":"Ada \"A\" Smith","badge":"","unit":"Rex","nonce":"c0ffee"})");
    EXPECT_EQ(text_of(SessionInfo{"NODE-1", "handler", "DEV-2", {}}),
              R"({"nodeId":"NODE-1","role":"handler","deviceId":"DEV-2","granted":[]})");
    EXPECT_EQ(text_of(SessionInfo{"NODE-1", "handler", "DEV-2", {"a", "b"}}),
              R"({"nodeId":"NODE-1","role":"handler","deviceId":"DEV-2","granted":["a","b"]})");
    // Any JSON keeps its keys in their stored order.
    EXPECT_EQ(text_of(RpcRequest{"id-1", "action:push", parsed(R"({"z":1,"a":[true,null,2.5,"s"]})")}),
              R"({"id":"id-1","kind":"action:push","payload":{"z":1,"a":[true,null,2.5,"s"]}})");
    // A default json::Value is null, and a null payload is written out, because the reader refuses
    // a request that has no payload key.
    EXPECT_EQ(text_of(RpcRequest{"id-1", "x", json::Value()}), R"({"id":"id-1","kind":"x","payload":null})");
    EXPECT_EQ(text_of(RpcResponse{"id-1", true, PushAck{true, "m-1"}.to_json_value(), std::nullopt}),
              R"({"id":"id-1","ok":true,"result":{"delivered":true,"messageId":"m-1"}})");
    EXPECT_EQ(text_of(RpcResponse{"id-1", false, std::nullopt, "unknown rpc: ping"}),
              R"({"id":"id-1","ok":false,"error":"unknown rpc: ping"})");
    // A response leaves out an absent result or error altogether, so with neither set only id and
    // ok remain. AppEvent below does the opposite and writes its absent members as null.
    EXPECT_EQ(text_of(RpcResponse{"id-1", false, std::nullopt, std::nullopt}), R"({"id":"id-1","ok":false})");

    AppEvent decision{"decision", "NODE-1", "m-1", "deployment-review", {}, {}, "approve", {}};
    const std::string decision_text =
        R"({"kind":"decision","from":"NODE-1","messageId":"m-1","dtype":"deployment-review","manifest":null,"body":null,"decision":"approve","note":null})";
    EXPECT_EQ(text_of(decision), decision_text);
    // The nulls written for manifest, body and note read back as absent members, so the event
    // compares equal to the one it came from.
    EXPECT_EQ(app_event_from_text(decision_text).value(), decision);
    // The direct writer and the one that goes through a JSON value must agree on the order of keys
    // and on the nulls.
    EXPECT_EQ(json::to_compact(decision.to_json_value()), decision_text);
    AppEvent push{"push", "DEV-2", "m-1", "deployment-review", parsed(R"({"title":"T"})"), parsed("[1]"), {}, {}};
    EXPECT_EQ(json::to_compact(push.to_json_value()), text_of(push));
}

// One row of a reader's table. Rows that expect an error leave expected at its default, and it is
// not looked at.
template <class M>
struct Reading {
    std::string text;
    std::string error;  // empty: reads as `expected`
    M expected{};
};

// Runs one table against one reader. A fatal assertion returns from this function only, so the
// first wrongly accepted or refused text skips the rest of its table while the calling test
// carries on with its next statement.
template <class M>
void check_readings(Result<M> (*read)(std::string_view), const std::vector<Reading<M>>& cases) {
    for (const auto& c : cases) {
        auto r = read(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << "\n-> " << r.error();
            EXPECT_EQ(*r, c.expected) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            // The position is the reader's; the message must be exact.
            EXPECT_TRUE(r.error().starts_with(c.error + " at line 1 column ")) << c.text << "\n-> " << r.error();
        }
    }
}

// All four members are required, as object keys in any order or as an array in declared order. The
// unknown key k9 is skipped, null does not pass for a string, and an array is refused both when it
// is too short and when it is too long.
TEST(SessionReaders, DeviceIdentityPayload) {
    DeviceIdentityPayload ada{"Ada", "7", "Rex", "c0"};
    check_readings<DeviceIdentityPayload>(device_identity_from_text, {
        {R"({"name":"Ada","badge":"7","unit":"Rex","nonce":"c0"})", "", ada},
        {R"({"nonce":"c0","unit":"Rex","k9":"x","badge":"7","name":"Ada"})", "", ada},
        {R"(["Ada","7","Rex","c0"])", "", ada},
        {R"({"name":"Ada","unit":"Rex","nonce":"c0"})", "missing field `badge`"},
        {R"(["Ada","7","Rex"])", "invalid length 3, expected struct DeviceIdentityPayload with 4 elements"},
        {R"(["Ada","7","Rex","c0",""])", "trailing characters"},
        {R"({"name":null,"badge":"7","unit":"Rex","nonce":"c0"})", "invalid type: null, expected a string"},
        {R"(true)", "invalid type: boolean `true`, expected struct DeviceIdentityPayload"},
    });
}

// Only granted may be left out, as a key or as the fourth array element, and it then reads as an
// empty list. An explicit null is not the same as leaving it out and is refused. The length error
// still speaks of 4 elements although three are enough.
TEST(SessionReaders, SessionInfo) {
    SessionInfo plain{"NODE-1", "handler", "DEV-2", {}};
    SessionInfo granted{"NODE-1", "handler", "DEV-2", {"x"}};
    check_readings<SessionInfo>(session_info_from_text, {
        {R"({"nodeId":"NODE-1","role":"handler","deviceId":"DEV-2"})", "", plain},
        {R"({"nodeId":"NODE-1","role":"handler","deviceId":"DEV-2","granted":["x"]})", "", granted},
        {R"(["NODE-1","handler","DEV-2"])", "", plain},
        {R"(["NODE-1","handler","DEV-2",["x"]])", "", granted},
        {R"({"nodeId":"NODE-1","role":"handler","deviceId":"DEV-2","granted":null})", "invalid type: null, expected a sequence"},
        {R"({"nodeId":"NODE-1","role":"handler","deviceId":"DEV-2","granted":[1]})", "invalid type: integer `1`, expected a string"},
        {R"(["NODE-1","handler"])", "invalid length 2, expected struct SessionInfo with 4 elements"},
        {R"(["NODE-1","handler","DEV-2",[],5])", "trailing characters"},
        {R"({"role":"handler"})", "missing field `nodeId`"},
    });
}

TEST(SessionReaders, RpcRequestAndResponse) {
    // The payload may be any JSON, null included, but it has to be there: {"payload":null} reads
    // as a null value while a missing key is refused.
    check_readings<RpcRequest>(rpc_request_from_text, {
        {R"({"id":"1","kind":"action:push","payload":null})", "", RpcRequest{"1", "action:push", json::Value()}},
        {R"(["1","k",{"b":1,"a":2}])", "", RpcRequest{"1", "k", parsed(R"({"b":1,"a":2})")}},
        {R"({"id":"1","kind":"k"})", "missing field `payload`"},
        {R"(["1","k"])", "invalid length 2, expected struct RpcRequest with 3 elements"},
        {R"({"id":"1","kind":"k","payload":1,"payload":2})", "duplicate field `payload`"},
    });
    // Here null means absent: a null result or error reads the same as a missing one, unlike the
    // payload of a request. An array may stop after ok, and ok itself takes only true or false,
    // not 1 or the string "true".
    check_readings<RpcResponse>(rpc_response_from_text, {
        {R"(["1",true])", "", RpcResponse{"1", true, std::nullopt, std::nullopt}},
        {R"({"id":"1","ok":true,"result":{"delivered":true}})", "",
         RpcResponse{"1", true, parsed(R"({"delivered":true})"), std::nullopt}},
        {R"({"id":"1","ok":false,"result":null,"error":null})", "", RpcResponse{"1", false, std::nullopt, std::nullopt}},
        {R"(["1",false,null,"no"])", "", RpcResponse{"1", false, std::nullopt, "no"}},
        {R"({"id":"1","ok":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"id":"1","ok":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"id":"1","ok":false,"error":5})", "invalid type: integer `5`, expected a string"},
        {R"({"id":"1"})", "missing field `ok`"},
        {R"(["1"])", "invalid length 1, expected struct RpcResponse with 4 elements"},
        {R"(["1",true,null,null,null])", "trailing characters"},
    });
}

// Only kind is required. Each other member may be missing, null or cut off the end of an array,
// and all three read as absent, so ["push"] equals {"kind":"push"}. The last row has nine
// elements, one more than the record holds.
TEST(SessionReaders, AppEvent) {
    check_readings<AppEvent>(app_event_from_text, {
        {R"({"kind":"push"})", "", AppEvent{"push", {}, {}, {}, {}, {}, {}, {}}},
        {R"(["push"])", "", AppEvent{"push", {}, {}, {}, {}, {}, {}, {}}},
        {R"({"kind":"decision","note":null})", "", AppEvent{"decision", {}, {}, {}, {}, {}, {}, {}}},
        {R"(["decision","NODE-1","m",null,null,null,"return","redo"])", "",
         AppEvent{"decision", "NODE-1", "m", {}, {}, {}, "return", "redo"}},
        {R"({"kind":"push","manifest":{"a":1},"body":[]})", "",
         AppEvent{"push", {}, {}, {}, parsed(R"({"a":1})"), parsed("[]"), {}, {}}},
        {R"({"note":"x"})", "missing field `kind`"},
        {R"({"kind":"decision","note":5})", "invalid type: integer `5`, expected a string"},
        {R"([])", "invalid length 0, expected struct AppEvent with 8 elements"},
        {R"(["push",null,null,null,null,null,null,null,null])", "trailing characters"},
    });
}

// These records are read from an already parsed value, not from text, so their errors carry no
// position and are compared whole. An array that is too long is also reported differently: as a
// wrong length, where the text readers say trailing characters.
TEST(PushRecords, ReadFromParsedValues) {
    // The one value that every accepted row must produce, whether it is written as an object in
    // either order or as an array.
    PushRequest review{"NODE-1", "deployment-review", parsed(R"({"title":"T"})"), parsed(R"({"month":"2026-11"})")};
    struct Case {
        std::string text;
        std::string error;  // empty: reads as `review`
    } cases[] = {
        {R"({"to":"NODE-1","dtype":"deployment-review","manifest":{"title":"T"},"body":{"month":"2026-11"}})", ""},
        {R"({"body":{"month":"2026-11"},"x":1,"manifest":{"title":"T"},"dtype":"deployment-review","to":"NODE-1"})", ""},
        {R"(["NODE-1","deployment-review",{"title":"T"},{"month":"2026-11"}])", ""},
        // A repeated key has kept its last value in the parsed value.
        {R"({"to":"X","to":"NODE-1","dtype":"deployment-review","manifest":{"title":"T"},"body":{"month":"2026-11"}})", ""},
        {R"({"dtype":"deployment-review","manifest":{},"body":{}})", "missing field `to`"},
        {R"(["NODE-1","deployment-review",{}])", "invalid length 3, expected struct PushRequest with 4 elements"},
        {R"(["NODE-1","deployment-review",{},{},5])", "invalid length 5, expected fewer elements in array"},
        {R"(null)", "invalid type: null, expected struct PushRequest"},
        {R"("review")", "invalid type: string \"review\", expected struct PushRequest"},
        {R"({"to":1,"dtype":"d","manifest":{},"body":{}})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        // Read from a kept value (copying) and from one handed over (moving).
        const json::Value kept = parsed(c.text);
        // The const value selects the copying overload and the temporary selects the moving one.
        // Both results go through the same checks, so the two paths cannot drift apart in what
        // they accept or in their messages.
        for (auto r : {PushRequest::from_value(kept), PushRequest::from_value(parsed(c.text))}) {
            if (c.error.empty()) {
                ASSERT_TRUE(r.ok()) << c.text << "\n-> " << r.error();
                EXPECT_EQ(*r, review);
            } else {
                ASSERT_FALSE(r.ok()) << c.text;
                EXPECT_EQ(r.error(), c.error) << c.text;
            }
        }
    }
    // Null is a value of the any-JSON members, whichever way they are read.
    const json::Value nulls = parsed(R"({"to":"N","dtype":"d","manifest":null,"body":null})");
    // json::Value(nulls) makes a temporary copy, which sends the second read through the moving
    // path while nulls itself stays intact.
    for (auto r : {PushRequest::from_value(nulls), PushRequest::from_value(json::Value(nulls))})
        EXPECT_EQ(r.value(), (PushRequest{"N", "d", json::Value(), json::Value()}));
    // A null body is a value, as the check before this shows, but a missing one is refused.
    EXPECT_EQ(PushRequest::from_value(parsed(R"({"to":"N","dtype":"d","manifest":{"a":1}})")).error(),
              "missing field `body`");
    // Writing to a value and reading it back must give an equal record; the compact text after it
    // fixes the order of the keys.
    EXPECT_EQ(PushRequest::from_value(review.to_json_value()).value(), review);
    EXPECT_EQ(json::to_compact(review.to_json_value()),
              R"({"to":"NODE-1","dtype":"deployment-review","manifest":{"title":"T"},"body":{"month":"2026-11"}})");

    EXPECT_EQ(PushAck::from_value(parsed(R"({"messageId":"m","delivered":true})")).value(), (PushAck{true, "m"}));
    // The array form follows the declared order, delivered and then messageId, and must hold
    // exactly two elements. Object keys may come in either order, as in the check above.
    EXPECT_EQ(PushAck::from_value(parsed(R"([false,"m"])")).value(), (PushAck{false, "m"}));
    EXPECT_EQ(PushAck::from_value(parsed(R"({"delivered":true})")).error(), "missing field `messageId`");
    EXPECT_EQ(PushAck::from_value(parsed(R"([true])")).error(), "invalid length 1, expected struct PushAck with 2 elements");
    EXPECT_EQ(PushAck::from_value(parsed(R"([true,"m",1])")).error(), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(PushAck::from_value(parsed(R"({"delivered":"yes","messageId":"m"})")).error(),
              "invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(json::to_compact(PushAck{true, "m"}.to_json_value()), R"({"delivered":true,"messageId":"m"})");
}

// Seals and opens each kind of message under the same key and expects an equal record back, which
// exercises the writer, the cipher and the reader together.
TEST(SealedMessages, RoundTripEveryKind) {
    SessionKey key = testing::session_key_filled(0x42);
    // The nonce is random, so this payload differs from run to run; the comparison needs only that
    // it comes back unchanged.
    DeviceIdentityPayload payload{"Ada", "", "Rex", random_challenge_hex()};
    SessionInfo info{"NODE-1", "handler", "DEV-2", {}};
    RpcRequest request{"id", "action:push", PushRequest{"NODE-1", "d", json::Object{}, json::Array{}}.to_json_value()};
    RpcResponse response{"id", true, PushAck{true, "m"}.to_json_value(), std::nullopt};
    // The note ends in a three-byte UTF-8 character, so text outside ASCII has to survive both the
    // JSON and the encryption.
    AppEvent event{"decision", "NODE-1", "m", "d", {}, {}, "approve", "ok \xe2\x9c\x93"};
    EXPECT_EQ(open_device_identity(key, seal_device_identity(key, payload).value()).value(), payload);
    EXPECT_EQ(open_session_info(key, seal_session_info(key, info).value()).value(), info);
    EXPECT_EQ(open_rpc_request(key, seal_rpc_request(key, request).value()).value(), request);
    EXPECT_EQ(open_rpc_response(key, seal_rpc_response(key, response).value()).value(), response);
    EXPECT_EQ(open_app_event(key, seal_app_event(key, event).value()).value(), event);
    // What is sealed is exactly the written text.
    auto opened = open_envelope(key, seal_session_info(key, info).value()).value();
    // Opens the envelope without reading the JSON, so the raw plaintext can be compared with what
    // the writer produces. The round trips alone would miss a change made alike in sealing and
    // opening.
    EXPECT_EQ(std::string(opened.begin(), opened.end()), text_of(info));
}

// Opening can fail at three stages, each with its own message: the shape of the envelope, the
// decryption, and the reading of the plaintext. Only the last gets the bad json plaintext prefix.
TEST(SealedMessages, OpeningFailures) {
    SessionKey key = testing::session_key_filled(0x42);
    Envelope sealed = seal_session_info(key, SessionInfo{"NODE-1", "handler", "DEV-2", {}}).value();
    // A wrong key is the cipher's refusal, not a JSON fault.
    EXPECT_EQ(open_session_info(testing::session_key_filled(0x43), sealed).error(), "decrypt failed: cipher error");
    // The key and the data are right here and only the iv is wrong: "00" is the hex of a single
    // byte, so the length is what gets reported.
    EXPECT_EQ(open_session_info(key, Envelope{"00", sealed.data}).error(), "iv must be 12 bytes");
    // A payload that opens but does not read.
    Envelope not_info = seal_envelope(key, std::string_view(R"({"nodeId":"NODE-1"})")).value();
    // Both role and deviceId are missing, and the error names the first of them in declared order.
    // The reader's position is kept behind the prefix.
    EXPECT_TRUE(open_session_info(key, not_info).error().starts_with("bad json plaintext: missing field `role` at line 1 column "))
        << open_session_info(key, not_info).error();
    // The empty unit and nonce are accepted as strings; only the badge key, which is not there at
    // all, causes the refusal.
    Envelope no_badge = seal_envelope(key, std::string_view(R"({"name":"Ada","unit":"","nonce":""})")).value();
    EXPECT_TRUE(open_device_identity(key, no_badge).error().starts_with("bad json plaintext: missing field `badge`"));
    // Two control bytes encrypt and decrypt without trouble, so the refusal comes from the JSON
    // reader at the very start of the text.
    Envelope garbage = seal_envelope(key, std::string_view("\x01\x02")).value();
    EXPECT_TRUE(open_app_event(key, garbage).error().starts_with("bad json plaintext: expected value"));
}

// Fixes key names and order for the records that are written through a JSON value. Absent optional
// members appear as null here, so these objects have the same keys whether or not a member is set.
TEST(LinkRecords, KeysInDeclaredOrder) {
    // The defaults describe a host that is not running: no id or name, and both counts at zero.
    EXPECT_EQ(json::to_compact(HostStatus{}.to_json()),
              R"({"running":false,"nodeId":null,"name":null,"pendingCount":0,"connectedSenders":0})");
    EXPECT_EQ(json::to_compact(HostStatus{true, "NODE-1", "Sgt. Lee", 3, 1}.to_json()),
              R"({"running":true,"nodeId":"NODE-1","name":"Sgt. Lee","pendingCount":3,"connectedSenders":1})");
    EXPECT_EQ(json::to_compact(LinkStatus{}.to_json_value()), R"({"connected":false,"nodeId":null,"deviceId":null})");
    EXPECT_EQ(json::to_compact(LinkStatus{true, "NODE-1", "DEV-2"}.to_json_value()),
              R"({"connected":true,"nodeId":"NODE-1","deviceId":"DEV-2"})");
    // With no target found, target is null while the layers still list the step that failed and
    // why.
    DiagReport report{std::nullopt, {DiagLayer{"resolve", false, "no Supervisor found on the LAN"}}, "Not reachable"};
    EXPECT_EQ(json::to_compact(report.to_json_value()),
              R"({"target":null,"layers":[{"step":"resolve","ok":false,"detail":"no Supervisor found on the LAN"}],"summary":"Not reachable"})");
    EXPECT_EQ(json::to_compact(ReportArtifact{"deployment-review", json::Object{}, json::Object{}}.to_json_value()),
              R"({"dtype":"deployment-review","manifest":{},"body":{}})");
    // A null manifest and an empty array body are written just as they are held, so a person
    // reading the output can still tell null from empty.
    InboxItem item{"m", "DEV-2", "Ada", "d", json::Value(), json::Array{}, "2026-12-16T05:00:00+00:00"};
    EXPECT_EQ(json::to_compact(item.to_json()),
              R"({"messageId":"m","from":"DEV-2","fromName":"Ada","dtype":"d","manifest":null,"body":[],"receivedAt":"2026-12-16T05:00:00+00:00"})");
    EXPECT_EQ(json::to_compact(DiscoveredNode{"ws://192.0.2.1:7071", "NODE-1", "Desk", "192.0.2.1"}.to_json()),
              R"({"url":"ws://192.0.2.1:7071","nodeId":"NODE-1","name":"Desk","ip":"192.0.2.1"})");
    // The same record is written as text in SessionWriters; here it goes through a JSON value and
    // must keep the same keys in the same order.
    EXPECT_EQ(json::to_compact(SessionInfo{"NODE-1", "handler", "DEV-2", {"g"}}.to_json_value()),
              R"({"nodeId":"NODE-1","role":"handler","deviceId":"DEV-2","granted":["g"]})");
}

}  // namespace
}  // namespace halvern::link
