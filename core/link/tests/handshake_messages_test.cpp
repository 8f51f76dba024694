// The handshake messages: the exact bytes each writer gives, and what each
// reader makes of every shape a peer might send, with the exact texts.
#include <gtest/gtest.h>

#include "link/handshake_messages.hpp"
#include "link_test_support.hpp"

namespace halvern::link {
namespace {

// The coordinates are short made-up texts, not points on the curve. The message readers take a
// key's members as plain strings, so these pass. All four x and y values differ, so a reader or
// writer that swaps the two keys, or x and y, fails the comparison.
const PublicJwk jwk_a{"EC", "P-256", "xa", "ya"};
const PublicJwk jwk_b{"EC", "P-256", "xb", "yb"};
// hello_text and auth_text are put together from these two strings during static initialisation,
// which runs top to bottom within one source file. Keep these definitions above both.
const std::string jwk_a_text = R"({"kty":"EC","crv":"P-256","x":"xa","y":"ya"})";
const std::string jwk_b_text = R"({"kty":"EC","crv":"P-256","x":"xb","y":"yb"})";

// The values stand in the order in which hello_text writes them. A new member has to go into both,
// and it shifts the columns in the reader tests.
Hello sample_hello() { return Hello{"hello", "NODE-0011223344556677", jwk_a, jwk_b, "5151", "c0ffee"}; }
const std::string hello_text = R"({"t":"hello","nodeId":"NODE-0011223344556677","nodePubJwk":)" + jwk_a_text +
                               R"(,"nodeEphJwk":)" + jwk_b_text + R"(,"nodeSig":"5151","challenge":"c0ffee"})";

// Returns a new value on each call, so a test may change its copy, as ExactBytes does with `v`,
// without touching the sample that others compare against.
Auth sample_auth() {
    return Auth{"auth", 2, "handler", "DEV-8899aabbccddeeff", jwk_a, jwk_b, "abab", Envelope{"00ff", "1234"}};
}
// The Auth reader test edits this text by searching for exact pieces such as `"v":2` and
// `"sig":"abab"`. Changing the spelling or spacing here breaks those searches.
const std::string auth_text = R"({"t":"auth","v":2,"role":"handler","deviceId":"DEV-8899aabbccddeeff","devicePubJwk":)" +
                              jwk_a_text + R"(,"clientEphJwk":)" + jwk_b_text +
                              R"(,"sig":"abab","enc":{"iv":"00ff","data":"1234"}})";

TEST(HandshakeWriters, ExactBytes) {
    EXPECT_EQ(sample_hello().to_text(), hello_text);
    EXPECT_EQ(sample_auth().to_text(), auth_text);
    // The extra parentheses are needed here and below: the preprocessor does not treat braces as
    // grouping, so a bare comma inside them would split the macro's arguments.
    EXPECT_EQ((AuthFail{"auth-fail", "role not permitted"}).to_text(), R"({"t":"auth-fail","reason":"role not permitted"})");
    EXPECT_EQ((SecureFrame{"rpc", "0a", "0b"}).to_text(), R"({"t":"rpc","iv":"0a","data":"0b"})");
    // Starts non-empty to show that to_json_2 appends to the string it is given and leaves what
    // was there, so a caller can build a longer text around it.
    std::string out = "prefix:";
    (SecureFrame{"event", "1", "2"}).to_json_2(out);
    EXPECT_EQ(out, R"(prefix:{"t":"event","iv":"1","data":"2"})");
    EXPECT_EQ(envelope_to_json_text(Envelope{"a", "b"}), R"({"iv":"a","data":"b"})");
    Auth largest = sample_auth();
    // The top of the u32 range. A writer that went through a signed 32-bit integer would give -1
    // here.
    largest.v = 4294967295u;
    EXPECT_NE(largest.to_text().find(R"("v":4294967295,)"), std::string::npos);
    // Escapes: quote, backslash and the controls; everything else as its UTF-8 bytes.
    AuthFail odd{"auth-fail", "q\" b\\ \b\f\n\r\t \x01\x1f \x7f \xc3\xa9 \xe2\x80\xa8 /"};
    EXPECT_EQ(odd.to_text(),
              "{\"t\":\"auth-fail\",\"reason\":\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f \xc3\xa9 \xe2\x80\xa8 /\"}");
}

// One input and its expected outcome. Each test that uses it compares good reads with its own
// sample, so an empty `error` means something different in each table.
struct ReadCase {
    std::string text;
    std::string error;  // empty: reads as the sample
};

TEST(HandshakeReaders, Hello) {
    // A struct may also come as an array of its members in order. The positional case below mixes
    // the forms, one key as an array and the other as an object, so the choice is made separately
    // at each level.
    const std::string jwk_a_array = R"(["EC","P-256","xa","ya"])";
    // Columns count the bytes taken when reading stopped. The Hello without `challenge` is 179
    // bytes long but reports 178, because the closing brace is not yet counted. A stray byte is
    // counted: hello_text is 200 bytes, so an `x` after it is column 201. Members may come in any
    // order and unknown ones are skipped, but a repeated one is refused. Changing the length of a
    // sample value moves several of these numbers.
    ReadCase cases[] = {
        {hello_text, ""},
        {hello_text + "\n", ""},
        {" \t\r\n" + hello_text + " \t\r\n", ""},
        {R"({"challenge":"c0ffee","version":3,"nodeSig":"5151","nodeEphJwk":)" + jwk_b_text +
             R"(,"extra":{"a":[1,2,{"b":null}]},"nodePubJwk":)" + jwk_a_text + R"(,"nodeId":"NODE-0011223344556677","t":"hello"})",
         ""},
        {R"(["hello","NODE-0011223344556677",)" + jwk_a_array + "," + jwk_b_text + R"(,"5151","c0ffee"])", ""},
        {R"({"t":"\u0068ello","nodeId":"NODE-0011223344556677","nodePubJwk":)" + jwk_a_text + R"(,"nodeEphJwk":)" +
             jwk_b_text + R"(,"nodeSig":"5151","challenge":"c0\u0066fee"})",
         ""},
        {R"({"t":"hello","nodeId":"NODE-0011223344556677","nodePubJwk":)" + jwk_a_text + R"(,"nodeEphJwk":)" + jwk_b_text +
             R"(,"nodeSig":"5151"})",
         "missing field `challenge` at line 1 column 178"},
        {"{}", "missing field `t` at line 1 column 1"},
        {R"(["hello","NODE-0011223344556677",)" + jwk_a_array + "," + jwk_b_text + R"(,"5151"])",
         "invalid length 5, expected struct Hello with 6 elements at line 1 column 109"},
        {R"(["hello","NODE-0011223344556677",)" + jwk_a_array + "," + jwk_b_text + R"(,"5151","c0ffee","more"])",
         "trailing characters at line 1 column 120"},
        {hello_text + "x", "trailing characters at line 1 column 201"},
        {hello_text + "{}", "trailing characters at line 1 column 201"},
        {"5", "invalid type: integer `5`, expected struct Hello at line 1 column 1"},
        {"null", "invalid type: null, expected struct Hello at line 1 column 4"},
        {R"("hello")", "invalid type: string \"hello\", expected struct Hello at line 1 column 7"},
        {R"({"t":"hello","t":"hello"})", "duplicate field `t` at line 1 column 17"},
        {R"({"t":1})", "invalid type: integer `1`, expected a string at line 1 column 6"},
        {R"({"t":"hello","nodePubJwk":"key"})", "invalid type: string \"key\", expected struct PublicJwk at line 1 column 31"},
        {R"({"t":"hello","nodePubJwk":{"kty":"EC","crv":"P-256","x":"xa"}})", "missing field `y` at line 1 column 60"},
        {R"({"t":"hello","nodePubJwk":["EC","P-256"]})", "invalid length 2, expected struct PublicJwk with 4 elements at line 1 column 39"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"t":"hello")", "EOF while parsing an object at line 1 column 12"},
        {R"({"t":"hel)", "EOF while parsing a string at line 1 column 9"},
        {R"({"t" "hello"})", "expected `:` at line 1 column 6"},
        {R"({"t":"hello",})", "trailing comma at line 1 column 14"},
        {R"({"t":"\x"})", "invalid escape at line 1 column 8"},
        {R"({"t":"hello","n":01})", "invalid number at line 1 column 19"},
        {R"({t:1})", "key must be a string at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto r = Hello::from_text(c.text);
        if (c.error.empty()) {
            // ASSERT leaves the whole test, so `*r` below is not reached on a failed read. The
            // cases after the failing one do not run either.
            ASSERT_TRUE(r.ok()) << c.text << "\n-> " << r.error();
            EXPECT_EQ(*r, sample_hello()) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
    // Empty strings read; the connection checks them.
    auto empty = Hello::from_text(R"({"t":"","nodeId":"","nodePubJwk":{"kty":"","crv":"","x":"","y":""},)"
                                  R"("nodeEphJwk":["","","",""],"nodeSig":"","challenge":""})");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->t, "");
}

TEST(HandshakeReaders, Auth) {
    // Swaps the first occurrence of `from` in auth_text for `to`. `from` must occur there:
    // otherwise find gives npos and replace throws std::out_of_range.
    auto with = [](std::string_view from, std::string_view to) {
        std::string text = auth_text;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The wording separates a wrong kind from a wrong size. 2.0 and 2e0 are whole, yet count as
    // floating point and get "invalid type"; -1 and 4294967296 are integers outside the u32 range
    // and get "invalid value". The second `sig` is refused at column 208, the colon after its
    // name, before its value is read, so an equal value does not help.
    ReadCase cases[] = {
        {auth_text, ""},
        {with(R"("sig":"abab")", R"("sig":"abab","sig":"abab")"), "duplicate field `sig` at line 1 column 208"},
        {with(R"("v":2)", R"("v":2.0)"), "invalid type: floating point `2.0`, expected u32 at line 1 column 19"},
        {with(R"("v":2)", R"("v":2e0)"), "invalid type: floating point `2.0`, expected u32 at line 1 column 19"},
        {with(R"("v":2)", R"("v":"2")"), "invalid type: string \"2\", expected u32 at line 1 column 19"},
        {with(R"("v":2)", R"("v":-1)"), "invalid value: integer `-1`, expected u32 at line 1 column 18"},
        {with(R"("v":2)", R"("v":4294967296)"), "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
        {with(R"("v":2)", R"("v":null)"), "invalid type: null, expected u32 at line 1 column 20"},
        {with(R"("enc":{"iv":"00ff","data":"1234"})", R"("enc":["00ff","1234"])"), ""},
        {with(R"("enc":{"iv":"00ff","data":"1234"})", R"("enc":{"iv":"00ff"})"), "missing field `data` at line 1 column 220"},
        {with(R"("enc":{"iv":"00ff","data":"1234"})", R"("enc":["00ff"])"),
         "invalid length 1, expected struct Envelope with 2 elements at line 1 column 215"},
        {with(R"("enc":{"iv":"00ff","data":"1234"})", R"("enc":"00ff")"),
         "invalid type: string \"00ff\", expected struct Envelope at line 1 column 214"},
    };
    for (const auto& c : cases) {
        auto r = Auth::from_text(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << "\n-> " << r.error();
            EXPECT_EQ(*r, sample_auth()) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
    // Read as it is: the version and type are the host's to judge.
    auto v3 = Auth::from_text(with(R"("v":2)", R"("v":3)"));
    ASSERT_TRUE(v3.ok());
    EXPECT_EQ(v3->v, 3u);
    auto xyz = Auth::from_text(with(R"("t":"auth")", R"("t":"xyz")"));
    ASSERT_TRUE(xyz.ok());
    EXPECT_EQ(xyz->t, "xyz");
    // The upper edge of the range: this value still reads, while the table above refuses the next
    // one, 4294967296.
    EXPECT_EQ(Auth::from_text(with(R"("v":2)", R"("v":4294967295)")).value().v, 4294967295u);
}

TEST(HandshakeReaders, SecureFrameAndFrameOperations) {
    // Same rules as for the larger messages: object or array, any member order, unknown members
    // such as `seq` skipped. An array that is too short reports how many elements it had,
    // including 0.
    ReadCase cases[] = {
        {R"({"t":"rpc","iv":"0a","data":"0b"})", ""},
        {R"(["rpc","0a","0b"])", ""},
        {R"({"data":"0b","iv":"0a","t":"rpc","seq":7})", ""},
        {R"(["rpc","0a"])", "invalid length 2, expected struct SecureFrame with 3 elements at line 1 column 11"},
        {R"({"t":true,"iv":"0a","data":"0b"})", "invalid type: boolean `true`, expected a string at line 1 column 9"},
        {R"([])", "invalid length 0, expected struct SecureFrame with 3 elements at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto r = SecureFrame::from_text(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << "\n-> " << r.error();
            EXPECT_EQ(*r, (SecureFrame{"rpc", "0a", "0b"}));
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
    SecureFrame frame{"rpc-res", "0c", "0d"};
    EXPECT_EQ(frame_envelope(frame), (Envelope{"0c", "0d"}));
    EXPECT_EQ(frame.iv, "0c");  // copies; the frame stays as it was
    // The reverse of frame_envelope: a type and an envelope make a frame again. The sealed frame
    // test further down relies on this pair to rebuild a frame from its parts.
    EXPECT_EQ(new_secure_frame("event", Envelope{"1", "2"}), (SecureFrame{"event", "1", "2"}));
}

// The session loops read frames where they arrived; what they read, and
// every refusal, must be SecureFrame::from_text's.
TEST(HandshakeReaders, ReceivedFramesReadAsSecureFrames) {
    const std::string long_data(100000, 'a');
    const std::string texts[] = {
        R"({"t":"rpc","iv":"0a","data":"0b"})",
        R"(["rpc-res","0a","0b"])",
        R"({"data":"0b","iv":"0a","t":"event","seq":[1,{"x":"\n"}]})",
        R"({"t":"r\u0070c","iv":"\u0030a","data":"0b\n"})",
        R"({"t":"","iv":"","data":""})",
        R"(  {"t":"rpc","iv":"0a","data":")" + long_data + "\"}\n",
        R"({"t":"rpc","iv":"0a","data":")" + long_data + "\"}\\n",
        R"({"t":"rpc","iv":"0a","data":")" + long_data + "\\\\\"}",
        R"({"t":"rpc","iv":"0a","data":")" + long_data + "\xff\"}",
        R"({"t":"rpc","iv":"0a","data":")" + long_data,
        R"({"t":"rpc","iv":"0a","data":"0b","t":"rpc"})",
        R"({"t":"rpc","iv":"0a"})",
        R"({"t":"rpc","iv":5,"data":"0b"})",
        R"(["rpc","0a"])",
        R"(["rpc","0a","0b","0c"])",
        R"("rpc")",
        R"({"t":"rpc","iv":"0a","data":"0b"} x)",
        "",
    };
    for (const auto& text : texts) {
        auto owned = SecureFrame::from_text(text);
        auto in_place = ReceivedFrame::from_text(text);
        // No outcome is written down for these inputs; SecureFrame::from_text is the reference,
        // for success and for the exact error text. Messages show only the first 60 bytes, since
        // some inputs run past 100000.
        ASSERT_EQ(in_place.ok(), owned.ok()) << text.substr(0, 60);
        if (!owned.ok()) {
            EXPECT_EQ(in_place.error(), owned.error()) << text.substr(0, 60);
            continue;
        }
        // Moving the frame keeps its decoded texts.
        ReceivedFrame frame = std::move(*in_place);
        EXPECT_EQ(frame.t(), owned->t) << text.substr(0, 60);
        EXPECT_EQ(frame.iv(), owned->iv) << text.substr(0, 60);
        EXPECT_EQ(frame.data(), owned->data) << text.substr(0, 60);
        EXPECT_EQ(frame.envelope().data, owned->data);
    }
}

// The client's "rpc" frames are sealed straight into their text: the text
// must be the frame the two-step way writes, and open to the payload.
TEST(HandshakeWriters, SealedFrameTextIsTheSecureFrameText) {
    SessionKey key = testing::session_key_filled(3);
    // The explicit std::string gives all three list entries one type, which the loop needs. The
    // empty payload has to seal and open as well.
    for (const std::string& payload : {std::string(), std::string(R"({"id":"1","kind":"action:push","payload":null})"),
                                       std::string(70000, 'z')}) {
        // The second type contains a quote, so the text is valid JSON only if sealing escapes the
        // type as the ordinary writer does.
        for (std::string_view type : {std::string_view("rpc"), std::string_view("a\"b")}) {
            auto text = sealed_frame_text(type, key, payload);
            ASSERT_TRUE(text.ok()) << text.error();
            auto frame = SecureFrame::from_text(*text);
            ASSERT_TRUE(frame.ok()) << frame.error();
            EXPECT_EQ(frame->t, type);
            // Rebuilds the frame from the iv and data just read back, so the byte comparison needs
            // no second sealing. Any difference in member order, spacing or escaping shows here.
            EXPECT_EQ(new_secure_frame(std::string(type), frame_envelope(*frame)).to_text(), *text);
            auto opened = open_envelope(key, frame_envelope(*frame));
            ASSERT_TRUE(opened.ok()) << opened.error();
            EXPECT_EQ(std::string(opened->begin(), opened->end()), payload);
        }
    }
}

TEST(HandshakeReaders, NestingDepth) {
    // The message is level 1: an ignored member may nest down to level 127.
    auto nested = [](int levels) {
        return R"({"t":"rpc","iv":"","data":"","x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    // 126 arrays inside the message's own object make 127 levels, the deepest that reads. One more
    // makes 128 and is refused, even though the member holding them is unknown and would be
    // skipped.
    EXPECT_TRUE(SecureFrame::from_text(nested(126)).ok());
    auto deep = SecureFrame::from_text(nested(127));
    ASSERT_FALSE(deep.ok());
    EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded at line 1 column ")) << deep.error();
    // Without the depth limit this would read as a refusal with no reason and give "auth-fail:
    // unknown". It has to fail as an unreadable reply instead.
    EXPECT_FALSE(read_auth_reply("{\"t\":\"auth-fail\",\"x\":" + std::string(127, '[') + std::string(127, ']') + "}")
                     .error()
                     .starts_with("auth-fail"));
}

TEST(AuthReply, ToldApartByItsType) {
    // The error text shows how far reading got. Text that is not JSON gives "bad auth reply" with
    // a position. A missing or non-string `t`, or a reply that is no object, gives None, and an
    // unknown type is quoted with escapes. A member error in an auth-ok carries no position.
    // Unlike the readers above, repeated members are allowed and the last one counts. A missing or
    // non-string `reason` becomes "unknown".
    struct Case {
        std::string text;
        std::string error;  // empty: an AuthOk with iv "a" and data "b"
    } cases[] = {
        {R"({"t":"auth-ok","iv":"a","data":"b"})", ""},
        {R"({"data":"b","t":"auth-ok","iv":"a","extra":[1]})", ""},
        {R"({"t":"auth-fail","t":"auth-ok","iv":"a","data":"b"})", ""},  // the last `t` counts
        {R"({"t":"auth-ok","iv":"x","iv":"a","data":"b"})", ""},
        {R"({"t":"auth-fail","reason":"nonce mismatch"})", "auth-fail: nonce mismatch"},
        {R"({"t":"auth-fail"})", "auth-fail: unknown"},
        {R"({"t":"auth-fail","reason":5})", "auth-fail: unknown"},
        {R"({"t":5})", "unexpected auth reply: None"},
        {R"([1])", "unexpected auth reply: None"},
        {R"({})", "unexpected auth reply: None"},
        {R"("auth-ok")", "unexpected auth reply: None"},
        {R"({"t":null})", "unexpected auth reply: None"},
        {R"({"t":"hello"})", R"(unexpected auth reply: Some("hello"))"},
        {R"({"t":"Auth-OK"})", R"(unexpected auth reply: Some("Auth-OK"))"},
        {R"({"t":"a\"b\\c\n"})", R"(unexpected auth reply: Some("a\"b\\c\n"))"},
        {R"({"t":"auth-ok","iv":"a"})", "missing field `data`"},
        {R"({"t":"auth-ok","iv":1,"data":"b"})", "invalid type: integer `1`, expected a string"},
        {"{", "bad auth reply: EOF while parsing an object at line 1 column 1"},
        {R"({"t":"auth-ok"} x)", "bad auth reply: trailing characters at line 1 column 17"},
        {"", "bad auth reply: EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto r = read_auth_reply(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << "\n-> " << r.error();
            EXPECT_EQ(frame_envelope(*r), (Envelope{"a", "b"})) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

TEST(PeerText, CutToFiveHundredWholeCharacters) {
    // Spelled as UTF-8 bytes: two for the accented letter, four for the dog, three for the
    // ellipsis, so a count of bytes and a count of characters give different answers below.
    const std::string e_acute = "\xC3\xA9", dog = "\xF0\x9F\x90\x95", ellipsis = "\xE2\x80\xA6";
    // The limit counts characters. 498 letters, the accented letter and the dog are 500 characters
    // in 504 bytes and stay whole. 499 letters, the dog and `b` are 501, so only `b` goes. The
    // ellipsis comes on top of the 500.
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {std::string(500, 'a'), std::string(500, 'a')},
        {std::string(501, 'a'), std::string(500, 'a') + ellipsis},
        {std::string(499, 'a') + dog + "b", std::string(499, 'a') + dog + ellipsis},
        {std::string(498, 'a') + e_acute + dog, std::string(498, 'a') + e_acute + dog},
        {std::string(600, '\x80'), std::string(500, '\x80') + ellipsis},  // stray bytes, one character each
    };
    // None of these texts holds an ASCII control character or a line break, so both functions must
    // agree; they part ways in the check after the loop.
    for (const Case& c : cases) {
        EXPECT_EQ(peer_text(c.text), c.shown) << c.text.size();
        EXPECT_EQ(cut_peer_text(c.text), c.shown) << c.text.size();
    }
    // cut_peer_text only cuts. The line break is character 500 and stays, the escape is character
    // 501 and goes.
    EXPECT_EQ(cut_peer_text(std::string(499, 'a') + "\n\x1b"), std::string(499, 'a') + "\n" + ellipsis);
}

// After the cut: line breaks part words with one blank, other control
// characters go, a tab stays.
TEST(PeerText, KeepsNoControlCharacterButTab) {
    // Built by count, because a "\0" literal turned into a string would end at its first byte and
    // be empty.
    const std::string nul(1, '\0'), ellipsis = "\xE2\x80\xA6";
    // A run of breaks, vertical tab, form feed and U+0085 included, gives one blank between words
    // and none at either end; blanks already there stay. Of a terminal colour sequence only the
    // escape byte goes, so `[31m` remains. U+2028 is kept. The last cases show the order: 400
    // escapes and 200 letters are cut to 500 characters first, which leaves 100 letters once the
    // escapes are dropped. The ellipsis still marks the cut when nothing else survives.
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"line one\nline two", "line one line two"},
        {"a\r\n\r\n\vb\fc", "a b c"},
        {"\n\r at both ends \n", " at both ends "},
        {"\nlead\n", "lead"},
        {"nul" + nul + "byte", "nulbyte"},
        {"\x1b[31mred\x1b[0m and a bell\x07", "[31mred[0m and a bell"},
        {"tab\tkept", "tab\tkept"},
        {"del\x7f, C1 \xC2\x9B, next line\xC2\x85here", "del, C1 , next line here"},
        {"\xC2\xA0no-break space and \xE2\x80\xA8 stay", "\xC2\xA0no-break space and \xE2\x80\xA8 stay"},
        {std::string(499, 'a') + "\nb", std::string(499, 'a') + ellipsis},
        {std::string(500, '\0') + "x", ellipsis},
        {std::string(400, '\x1b') + std::string(200, 'a'), std::string(100, 'a') + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(peer_text(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace halvern::link
