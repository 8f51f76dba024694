// The link client against scripted hosts on loopback: every failure of the
// handshake with its text, and a live session's reader, writer and calls.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <thread>

#include "link/client.hpp"
#include "link/identity.hpp"
#include "link/link_task.hpp"
#include "link_test_support.hpp"
#include "testing/network_namespace.hpp"
#include "transport_test_support.hpp"

namespace halvern::link {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using halvern::testing::TempDir;
using testing::EventRecorder;
using testing::eventually;
using testing::member_text;
using testing::run;

// Initialised with the program's globals, before a test body runs; SetUp hands the result to the
// macro that decides whether the test can go on.
const std::string private_network = halvern::testing::enter_private_network();

// What a scripted host says first, and what it needs to go on.
struct HelloParts {
    // Kept whole because read_auth needs its secret half; the hello carries the public half alone.
    EphemeralKey ephemeral;
    // The challenge that was signed. A test may overwrite `hello.challenge` afterwards, and this
    // copy stays as it was.
    std::string challenge;
    Hello hello;
};

// The signature covers the challenge and the ephemeral public key, so changing either in the
// finished hello makes it invalid. The default argument is evaluated at each call, which gives
// each hello a challenge of its own.
HelloParts hello_from(const LinkIdentity& node, std::string challenge = random_challenge_hex()) {
    EphemeralKey ephemeral = generate_ephemeral_key();
    Hello hello{"hello",
                node.id,
                node.public_jwk,
                ephemeral.public_jwk,
                sign_text_hex(node.signing_key, node_proof_text(challenge, ephemeral.public_jwk)),
                challenge};
    return HelloParts{ephemeral, challenge, hello};
}

// Callers pass a named text: GCC 12 mishandles some temporaries that live
// across a co_await.
asio::awaitable<void> say(LinkSocket& socket, const std::string& text) { (void)co_await socket.write_text(text); }

// Reads the client's Auth after `parts` was sent and derives the session's
// key from it; none when no Auth came.
asio::awaitable<std::optional<SessionKey>> read_auth(LinkSocket& socket, const HelloParts& parts,
                                                     std::string* nonce = nullptr) {
    ReceivedMessage message = co_await socket.read();
    if (message.kind != ReceivedMessage::Kind::text) co_return std::nullopt;
    auto auth = Auth::from_text(message.text);
    if (!auth) co_return std::nullopt;
    auto client = public_key_from_jwk(auth->client_eph_jwk);
    if (!client) co_return std::nullopt;
    // The host's half of the key agreement: its own ephemeral secret, the client's ephemeral
    // public key and the challenge. The client has to arrive at the same key from the opposite
    // halves, or nothing sealed later can be opened.
    SessionKey key = derive_session_key(parts.ephemeral.secret, *client, parts.challenge);
    if (nonce) {
        // The nonce is written only when the payload opens under the new key; otherwise the
        // caller's string is left as it was and the key is still returned.
        auto payload = open_device_identity(key, auth->enc);
        if (payload) *nonce = payload->nonce;
    }
    co_return key;
}

asio::awaitable<void> accept_with(LinkSocket& socket, const SessionKey& key, const SessionInfo& info) {
    auto sealed = seal_session_info(key, info);
    // write_text takes a view, so the text stays in a named local until the write has completed.
    const std::string frame = new_secure_frame("auth-ok", std::move(*sealed)).to_text();
    (void)co_await socket.write_text(frame);
}

// The frame's type is given apart from the sealed event, which lets a test put a good payload
// under a type the client does not accept.
std::string sealed_frame(const std::string& type, const SessionKey& key, const AppEvent& event) {
    auto sealed = seal_app_event(key, event);
    return new_secure_frame(type, std::move(*sealed)).to_text();
}

std::string sealed_response(const SessionKey& key, const RpcResponse& response) {
    auto sealed = seal_rpc_response(key, response);
    return new_secure_frame("rpc-res", std::move(*sealed)).to_text();
}

// The request in the client's next frame.
asio::awaitable<std::optional<RpcRequest>> read_request(LinkSocket& socket, const SessionKey& key) {
    // Takes exactly one message and skips nothing: a close, a malformed frame or a request sealed
    // with another key gives none, and the scripts then stop.
    ReceivedMessage message = co_await socket.read();
    if (message.kind != ReceivedMessage::Kind::text) co_return std::nullopt;
    auto frame = SecureFrame::from_text(message.text);
    if (!frame) co_return std::nullopt;
    auto request = open_rpc_request(key, frame_envelope(*frame));
    if (!request) co_return std::nullopt;
    co_return *request;
}

// One connection's worth of a host: accepts, upgrades, and runs the script.
class ScriptedHost {
public:
    using Script = std::function<asio::awaitable<void>(LinkSocket&)>;

    explicit ScriptedHost(Script script)
        : strand_(asio::make_strand(async_runtime().get_executor())), acceptor_(strand_) {
        // Port 0 lets the system pick a free port, so the URL can be built only after the bind.
        // Listening starts before the constructor returns, so a client may connect at once, even
        // if serve() has not yet reached its accept.
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        acceptor_.listen();
        url_ = "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
        // Started last, because serve() uses the acceptor as soon as it runs.
        task_ = spawn_link_task(strand_, serve(std::move(script)));
    }
    ~ScriptedHost() {
        std::promise<void> closed;
        // The acceptor and the socket belong to the strand, so they are closed there and not on
        // the test's thread. The handler refers to the local `closed`, which is why the destructor
        // has to wait for it before going on.
        asio::post(strand_, [this, &closed] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
            // Null when no client ever connected; closing the acceptor is then what ends serve().
            if (socket_) socket_->drop();
            closed.set_value();
        });
        closed.get_future().wait();
        // serve() works on this object's members, so it should have finished before they are
        // destroyed.
        EXPECT_TRUE(eventually([this] { return task_.finished(); }));
    }

    const std::string& url() const { return url_; }

private:
    asio::awaitable<void> serve(Script script) {
        // as_tuple turns a failed accept into an error code instead of an exception; closing the
        // acceptor in the destructor ends the coroutine here.
        auto [ec, stream] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        socket_ = LinkSocket::adopt(std::move(stream));
        if (!co_await socket_->accept()) co_return;
        // `script` is a parameter and so lives in this coroutine's frame. That keeps the lambda's
        // captures alive while the coroutine it returned is still running.
        co_await script(*socket_);
        // Keeps the connection until the test is done with it.
        for (;;) {
            // Further text messages are read and dropped; a close, an end or a fault leaves the
            // loop. A script that returns early therefore looks to the client like a silent host,
            // not a lost connection.
            ReceivedMessage message = co_await socket_->read();
            if (message.kind != ReceivedMessage::Kind::text) break;
        }
    }

    asio::any_io_executor strand_;
    tcp::acceptor acceptor_;
    std::string url_;
    // Set by serve() and used by the destructor's handler, both on the strand, so it needs no
    // lock.
    std::shared_ptr<LinkSocket> socket_;
    LinkTask task_;
};

// A host on an address of its own that takes one connection, completes the
// upgrade and then runs a script of plain blocking calls on it; afterwards it
// holds the connection open, reading nothing, until the client ends it.
class RawScriptedHost {
public:
    using WebSocket = boost::beast::websocket::stream<tcp::socket>;
    using Script = std::function<void(WebSocket&)>;

    RawScriptedHost(const std::string& address, Script script)
        : acceptor_(context_, tcp::endpoint(asio::ip::make_address(address), 0)) {
        // The acceptor is already bound and listening from the initialiser list, so the port is
        // known here and the URL is complete before the thread starts.
        url_ = "ws://" + address + ":" + std::to_string(acceptor_.local_endpoint().port());
        thread_ = std::thread([this, script = std::move(script)] {
            WebSocket ws(context_);
            boost::system::error_code ec;
            acceptor_.accept(ws.next_layer(), ec);
            if (ec) return;
            timeval ceiling{10, 0};
            ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &ceiling, sizeof ceiling);
            ws.accept(ec);
            if (ec) return;
            script(ws);
            char byte;
            // Drops whatever the client still sends and blocks until the read fails. Returning
            // earlier would destroy `ws` and close the connection from the host's side, and the
            // test could not tell who ended it.
            while (ws.next_layer().read_some(asio::buffer(&byte, 1), ec) > 0 && !ec) {
            }
            // An orderly end and a reset both count as the client's doing, since a client may drop
            // the connection with data still unread. Any other error leaves the flag false.
            client_ended_ = ec == asio::error::eof || ec == asio::error::connection_reset;
        });
    }
    ~RawScriptedHost() {
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);  // wakes an accept nobody answered
        // The thread uses the members, so it must end first. With a client connected, this waits
        // until the read loop above has ended.
        thread_.join();
    }

    const std::string& url() const { return url_; }
    // Whether the client ended the connection (rather than the host's ten
    // second ceiling).
    bool client_ended() const { return client_ended_; }

private:
    // Never run: the calls on its sockets are all blocking ones, and it is there because the
    // sockets need a context.
    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::string url_;
    // Atomic because the test polls it while the host's thread may be setting it.
    std::atomic<bool> client_ended_ = false;
    std::thread thread_;
};

// A close message (no code, no reason) written straight onto the connection:
// the host says it closes, and then keeps the connection.
void send_bare_close(RawScriptedHost::WebSocket& ws) {
    static const unsigned char close_frame[] = {0x88, 0x00};
    boost::system::error_code ec;
    // Written to the TCP layer, past the WebSocket stream: the stream's own close() would go on to
    // wait for the client's answer and then shut the connection, which is what these cases must
    // not do.
    asio::write(ws.next_layer(), asio::buffer(close_frame), ec);
}

// Gives each test a fresh node and device identity in temporary directories of their own and runs
// the real client against a host's script. The scripts made by replying() and accepting() capture
// the fixture, so a host must be gone before the fixture is; the tests keep their hosts as locals.
class LinkClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, before identities are made, so that a test without the private network
        // stops here.
        HALVERN_REQUIRE_PRIVATE_NETWORK(private_network);
        auto node = load_or_create_identity(node_dir_.path() / "node.json", node_kind);
        ASSERT_TRUE(node) << node.error();
        node_.emplace(std::move(*node));
        auto device = load_device_identity(device_dir_.path());
        ASSERT_TRUE(device) << device.error();
        device_.emplace(std::move(*device));
    }

    // Blocks until the handshake has succeeded or failed. The client works on `device_` itself, so
    // a pin it makes can be seen in `device_->pins` afterwards.
    Result<std::shared_ptr<LinkClientSession>> connect(const std::string& url) {
        return run(connect_and_authenticate(url, "handler", "Dana", "B-7", "K9 North", *device_, events_.sink()));
    }

    // A host that says `hello` and answers the Auth with `reply`.
    ScriptedHost::Script replying(std::string reply) {
        return [this, reply](LinkSocket& socket) -> asio::awaitable<void> {
            HelloParts parts = hello_from(*node_);
            const std::string hello = parts.hello.to_text();
            co_await say(socket, hello);
            (void)co_await read_auth(socket, parts);
            // Sent only after the client's message was read, so it arrives as the answer to the
            // Auth. Whether that Auth was well formed does not matter to these cases.
            co_await say(socket, reply);
        };
    }

    // A host that completes the handshake and then runs `session` with the key.
    ScriptedHost::Script accepting(std::function<asio::awaitable<void>(LinkSocket&, SessionKey)> session) {
        return [this, session](LinkSocket& socket) -> asio::awaitable<void> {
            HelloParts parts = hello_from(*node_);
            const std::string hello = parts.hello.to_text();
            co_await say(socket, hello);
            auto key = co_await read_auth(socket, parts);
            // Without a key nothing can be sealed; the host then goes back to its read loop and
            // the client is left without an answer.
            if (!key) co_return;
            const SessionInfo info{node_->id, "handler", device_->id, {}};
            co_await accept_with(socket, *key, info);
            co_await session(socket, *key);
        };
    }

    TempDir node_dir_, device_dir_;
    std::optional<LinkIdentity> node_, device_;
    EventRecorder events_;
};

// ---- The handshake's failures ----

TEST_F(LinkClientTest, EachHelloFaultHasItsText) {
    struct Case {
        std::string name;
        ScriptedHost::Script script;
        std::string error;  // the whole text, or its start when it ends in ": "
    };
    const Case cases[] = {
        {"closes at once", [](LinkSocket& s) -> asio::awaitable<void> { (void)co_await s.close(); },
         "expected text hello frame"},
        {"drops the connection",
         [](LinkSocket& s) -> asio::awaitable<void> {
             // A coroutine needs a co_ keyword in its body, hence the co_return after a plain
             // call.
             s.drop();
             co_return;
         },
         ""},
        {"pings first", [](LinkSocket& s) -> asio::awaitable<void> { (void)co_await s.ping(); }, "expected text hello frame"},
        {"not JSON",
         [](LinkSocket& s) -> asio::awaitable<void> {
             const std::string text = "hello?";
             co_await say(s, text);
         },
         "bad hello json: "},
        {"another type",
         [this](LinkSocket& s) -> asio::awaitable<void> {
             HelloParts parts = hello_from(*node_);
             // The type is compared with its case: `Hello` is not `hello`, and the text repeats
             // what was received.
             parts.hello.t = "Hello";
             const std::string hello = parts.hello.to_text();
             co_await say(s, hello);
         },
         "expected hello, got Hello"},
        {"another node's id",
         [this](LinkSocket& s) -> asio::awaitable<void> {
             HelloParts parts = hello_from(*node_);
             // The key and the signature remain good, so the check that ties the id to the public
             // key is the one that fails.
             parts.hello.node_id = "NODE-0000000000000000";
             const std::string hello = parts.hello.to_text();
             co_await say(s, hello);
         },
         "node id does not match its public key"},
        {"signed over another challenge",
         [this](LinkSocket& s) -> asio::awaitable<void> {
             HelloParts parts = hello_from(*node_);
             // Replaced after the signing: the signature still covers the earlier challenge, while
             // the id and the key match.
             parts.hello.challenge = random_challenge_hex();
             const std::string hello = parts.hello.to_text();
             co_await say(s, hello);
         },
         "node signature invalid"},
    };
    // Taken before the first case and compared after the last, so a write to the device's file in
    // between would show.
    const auto before = testing::file_state(device_->path);
    for (const Case& c : cases) {
        // A host serves a single connection, so each case gets a new one.
        ScriptedHost host(c.script);
        auto session = connect(host.url());
        ASSERT_FALSE(session) << c.name;
        if (c.error.empty()) {
            // A dropped connection reads as its end or as a fault.
            EXPECT_TRUE(session.error() == "stream closed before hello" ||
                        session.error().rfind("ws read failed: ", 0) == 0)
                << c.name << ": " << session.error();
        } else if (c.error.ends_with(": ")) {
            EXPECT_EQ(session.error().rfind(c.error, 0), 0u) << c.name << ": " << session.error();
        } else {
            EXPECT_EQ(session.error(), c.error) << c.name;
        }
    }
    // No hello got as far as a pin.
    EXPECT_TRUE(testing::file_state(device_->path).same_file_as(before));
    EXPECT_TRUE(device_->pins.empty());
}

TEST_F(LinkClientTest, EachAuthReplyFaultHasItsText) {
    struct Case {
        std::string reply;
        std::string error;
    };
    // `None` stands for a reply without a textual `t`, `Some("...")` for one that has it. Of
    // 1048576 letters 500 come back with an ellipsis, while exactly 500 come back without one. The
    // mixed case has 499 one-byte letters, one of two bytes and 100 more: the cut keeps 500
    // characters, which are 501 bytes, where a cut at 500 bytes would split the two-byte letter.
    const Case cases[] = {
        {R"({"t":"auth-fail","reason":"nonce mismatch"})", "auth-fail: nonce mismatch"},
        {R"({"t":"auth-fail"})", "auth-fail: unknown"},
        {R"({"t":5})", "unexpected auth reply: None"},
        {"[1]", "unexpected auth reply: None"},
        {R"({"t":"hello"})", R"(unexpected auth reply: Some("hello"))"},
        {"auth?", "bad auth reply: "},
        {R"({"t":"auth-ok","data":"00"})", "missing field `iv`"},
        {R"({"t":"auth-ok","iv":"000000000000000000000000","data":"00"})", "decrypt failed: "},
        // A host's own words are cut to 500 characters, however many it sends.
        {R"({"t":"auth-fail","reason":")" + std::string(1 << 20, 'r') + R"("})",
         "auth-fail: " + std::string(500, 'r') + "\u2026"},
        {R"({"t":"auth-fail","reason":")" + std::string(500, 'r') + R"("})", "auth-fail: " + std::string(500, 'r')},
        // ... counted in characters: the 500th, two bytes long, stays whole.
        {R"({"t":"auth-fail","reason":")" + std::string(499, 'e') + "\u00e9" + std::string(100, 'e') + R"("})",
         "auth-fail: " + std::string(499, 'e') + "\u00e9\u2026"},
        {R"({"t":")" + std::string(1 << 20, 'h') + R"("})",
         R"(unexpected auth reply: Some(")" + std::string(500, 'h') + "\u2026" + R"("))"},
    };
    for (const Case& c : cases) {
        ScriptedHost host(replying(c.reply));
        auto session = connect(host.url());
        ASSERT_FALSE(session) << c.reply;
        // Texts that go on with a parser's or a cipher's own description are compared by their
        // start. The missing-field text belongs here too, as reading errors add the line and
        // column.
        if (c.error.ends_with(": ") || c.error.starts_with("missing"))
            EXPECT_EQ(session.error().rfind(c.error, 0), 0u) << c.reply << ": " << session.error();
        else
            EXPECT_EQ(session.error(), c.error) << c.reply.substr(0, 80);
    }
}

TEST_F(LinkClientTest, SilentHostsTimeOut) {
    {
        // The script does nothing, so the host completes the upgrade and then sits in its read
        // loop. The block ends this host before the next one starts.
        ScriptedHost host([](LinkSocket&) -> asio::awaitable<void> { co_return; });
        auto session = connect(host.url());
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error(), "no hello (timeout)");
    }
    // This host gets the client one stage further: the Auth is read and dropped by the host's
    // loop, and the error names the reply as what is missing.
    ScriptedHost host([this](LinkSocket& socket) -> asio::awaitable<void> {
        HelloParts parts = hello_from(*node_);
        const std::string hello = parts.hello.to_text();
        co_await say(socket, hello);
    });
    auto session = connect(host.url());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "no auth reply (timeout)");
}

TEST_F(LinkClientTest, AHostThatSaysCloseAndKeepsTheConnectionIsAnsweredAtOnce) {
    struct Case {
        std::string name;
        RawScriptedHost::Script script;
        std::string error;
    };
    const Case cases[] = {
        {"after the upgrade", send_bare_close, "expected text hello frame"},
        {"after the hello",
         [this](RawScriptedHost::WebSocket& ws) {
             const std::string hello = hello_from(*node_).hello.to_text();
             boost::system::error_code ec;
             // The client wants its hello as a text message; a binary one would be refused for its
             // kind.
             ws.text(true);
             ws.write(asio::buffer(hello), ec);
             boost::beast::flat_buffer auth;
             // Waits for the Auth before closing, so that the close meets a client waiting for the
             // auth reply and not one still checking the hello.
             ws.read(auth, ec);
             send_bare_close(ws);
         },
         "expected text auth reply"},
    };
    for (const Case& c : cases) {
        RawScriptedHost host("127.0.0.2", c.script);
        // Started once the host is listening, so the handshake alone is measured.
        const auto began = std::chrono::steady_clock::now();
        auto session = connect(host.url());
        ASSERT_FALSE(session) << c.name;
        EXPECT_EQ(session.error(), c.error) << c.name;
        // Long before the six seconds that silence would get.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3)) << c.name;
        // The client dropped the connection.
        EXPECT_TRUE(eventually([&] { return host.client_ended(); })) << c.name;
    }
}

TEST_F(LinkClientTest, NoHostAtTheAddress) {
    // Binding to port 0 finds a port that is free; closing the acceptor again leaves nobody
    // listening there. The port has to be read before the close, as a closed acceptor has no
    // endpoint to ask for.
    tcp::acceptor closed(async_runtime().get_executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::string url = "ws://127.0.0.1:" + std::to_string(closed.local_endpoint().port());
    closed.close();
    auto session = connect(url);
    ASSERT_FALSE(session);
    // The rest of the text is the system's description of the fault, so only the start is fixed.
    EXPECT_EQ(session.error().rfind("ws upgrade failed: ", 0), 0u) << session.error();
}

TEST_F(LinkClientTest, APinnedAddressAnsweredByAnotherNodeIsRefusedWithoutWritingTheFile) {
    // The reply would be an unexpected one if the client got that far; the error below shows that
    // the pin was checked first.
    ScriptedHost host(replying("{}"));
    ASSERT_TRUE(check_or_pin_node(*device_, host.url(), "NODE-1111111111111111"));
    // Taken after the pin was made, so that whatever the pinning itself wrote is not counted as a
    // change.
    const auto before = testing::file_state(device_->path);
    auto session = connect(host.url());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "NODE_PIN_MISMATCH");
    EXPECT_TRUE(testing::file_state(device_->path).same_file_as(before));
    EXPECT_EQ(device_->pins.at(host.url()), "NODE-1111111111111111");
}

TEST_F(LinkClientTest, AnyChallengeIsEchoedAndTheHellosNodeIdIsTheSessions) {
    // Carries the nonce from the host's strand to the test's thread. Declared before the host, so
    // it outlives the script that refers to it.
    std::promise<std::string> echoed;
    ScriptedHost host([&](LinkSocket& socket) -> asio::awaitable<void> {
        // Neither random nor hexadecimal, which shows that the client returns the challenge as it
        // came instead of demanding a form.
        HelloParts parts = hello_from(*node_, "short-challenge");
        const std::string hello = parts.hello.to_text();
        co_await say(socket, hello);
        std::string nonce;
        auto key = co_await read_auth(socket, parts, &nonce);
        echoed.set_value(nonce);
        // Names a node and a device that are not the real ones. The session must keep this record
        // as sent, yet take its own `node_id`, and the pin, from the hello that was proved by
        // signature.
        const SessionInfo info{"NODE-elsewhere", "handler", "DEV-x", {"a"}};
        if (key) co_await accept_with(socket, *key, info);
    });
    auto session = connect(host.url());
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(echoed.get_future().get(), "short-challenge");
    EXPECT_EQ((*session)->node_id, node_->id);
    EXPECT_EQ((*session)->info, (SessionInfo{"NODE-elsewhere", "handler", "DEV-x", {"a"}}));
    EXPECT_EQ(device_->pins.at(host.url()), node_->id);
}

// ---- A live session ----

TEST_F(LinkClientTest, TheReaderDeliversGoodEventsAndSkipsEverythingElse) {
    AppEvent decision{"decision", "NODE-x", "m-1", "monthly_review", std::nullopt, std::nullopt, "approved", "ok"};
    ScriptedHost host(accepting([&](LinkSocket& socket, SessionKey key) -> asio::awaitable<void> {
        // The good event comes last and messages arrive in order, so once it is delivered the
        // other three have been dealt with. A count of one then shows that they were skipped and
        // that none of them ended the session.
        const std::string frames[] = {
            "not json",
            sealed_frame("event", testing::session_key_filled(7), decision),  // another key
            sealed_frame("rpc", key, decision),                               // a type the client does not take
            sealed_frame("event", key, decision),
        };
        for (const std::string& frame : frames) co_await say(socket, frame);
    }));
    auto session = connect(host.url());
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(eventually([&] { return events_.count() == 1; }));
    EXPECT_EQ(events_.names()[0], "supervisor-link:event");
    EXPECT_EQ(events_.events()[0], decision.to_json_value());
    queue_close_frame(**session);
}

TEST_F(LinkClientTest, CallsGetTheirOwnAnswerOnce) {
    std::atomic<bool> first_gave_up = false;
    ScriptedHost host(accepting([&](LinkSocket& socket, SessionKey key) -> asio::awaitable<void> {
        // The first request is taken but held back until its caller has given up, so that its
        // answer is certain to be late.
        auto late = co_await read_request(socket, key);
        if (!late) co_return;
        asio::steady_timer tick(co_await asio::this_coro::executor);
        while (!first_gave_up) {
            // A timer wait gives the strand back between looks at the flag; a blocking sleep would
            // hold up everything else on it.
            tick.expires_after(std::chrono::milliseconds(5));
            co_await tick.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        // Carries the first call's id, so it must not be handed to the second call, which may
        // already be waiting when it arrives.
        const std::string late_answer = sealed_response(key, RpcResponse{late->id, true, json::Value("late"), std::nullopt});
        co_await say(socket, late_answer);
        auto request = co_await read_request(socket, key);
        if (!request) co_return;
        // Two answers to one id: the first ends the call, and the second finds no call left to
        // answer.
        const std::string answers[] = {
            sealed_response(key, RpcResponse{request->id, true, json::Value("first"), std::nullopt}),
            sealed_response(key, RpcResponse{request->id, true, json::Value("again"), std::nullopt}),
        };
        for (const std::string& answer : answers) co_await say(socket, answer);
        auto last = co_await read_request(socket, key);
        if (!last) co_return;
        const std::string refusal = sealed_response(key, RpcResponse{last->id, false, std::nullopt, "nope"});
        co_await say(socket, refusal);
    }));
    auto session = connect(host.url());
    ASSERT_TRUE(session) << session.error();

    // The host holds its answer until this call has returned, so the 100 milliseconds must run
    // out.
    auto gave_up = run(call_link_rpc(*session, "action:push", json::Value(), std::chrono::milliseconds(100)));
    ASSERT_FALSE(gave_up);
    EXPECT_EQ(gave_up.error(), "rpc timed out");
    first_gave_up = true;

    auto answered = run(call_link_rpc(*session, "action:push", json::Value(), std::chrono::seconds(10)));
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->result, json::Value("first"));
    auto refused = run(call_link_rpc(*session, "action:push", json::Value(), std::chrono::seconds(10)));
    // A refusal by the host is still an answer: the call succeeds and carries `ok` false with the
    // host's error. A failed Result is for calls that got no answer.
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->error, "nope");
    // The table is shared with the session's own tasks, so it is read under its mutex. Being
    // empty, it shows that the call that timed out removed its entry too, not just the answered
    // ones.
    std::lock_guard lock((*session)->pending->mutex);
    EXPECT_TRUE((*session)->pending->calls.empty());
}

TEST_F(LinkClientTest, AfterTheHostClosesTheSessionHasEndedAndCallsFailAtOnce) {
    ScriptedHost host(accepting([](LinkSocket& socket, SessionKey) -> asio::awaitable<void> {
        (void)co_await socket.close();
    }));
    auto session = connect(host.url());
    ASSERT_TRUE(session) << session.error();
    // The close reaches the client on its own strand some time after connect() returned, so the
    // test has to poll for it.
    ASSERT_TRUE(eventually([&] { return !(*session)->is_live(); }));
    EXPECT_TRUE(eventually([&] { return (*session)->reader_task.finished(); }));
    // Nothing is queued for a host that is gone, and nothing waits for it.
    const auto asked = std::chrono::steady_clock::now();
    auto call = run(call_link_rpc(*session, "action:push", json::Value(), std::chrono::seconds(10)));
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error(), "session closed");
    // The call was given ten seconds, so failing within five shows that it ended because of the
    // closed session and not by its own timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
}

TEST_F(LinkClientTest, AHostDroppingTheSessionMidCallEndsTheCallAtOnce) {
    ScriptedHost host(accepting([](LinkSocket& socket, SessionKey key) -> asio::awaitable<void> {
        (void)co_await read_request(socket, key);
        // The drop comes after the request was read, so the call is already waiting for its answer
        // when the connection goes.
        socket.drop();
    }));
    auto session = connect(host.url());
    ASSERT_TRUE(session) << session.error();
    const auto asked = std::chrono::steady_clock::now();
    auto waiting = run(call_link_rpc(*session, "action:push", json::Value(), std::chrono::seconds(10)));
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error(), "session closed");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    // Checked without polling: by the time the waiting call has been failed, the session must
    // already count as ended.
    EXPECT_FALSE((*session)->is_live());
    auto next = run(call_link_rpc(*session, "action:push", json::Value(), std::chrono::seconds(10)));
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error(), "session closed");
}

TEST_F(LinkClientTest, ACopiedEventReachesThePageOnce) {
    AppEvent first{"decision", "NODE-x", "m-1", "monthly_review", std::nullopt, std::nullopt, "approved", std::nullopt};
    // Differs from the first event in its `message_id` alone, and must still be delivered.
    AppEvent second = first;
    second.message_id = "m-2";
    ScriptedHost host(accepting([&](LinkSocket& socket, SessionKey key) -> asio::awaitable<void> {
        // Sealed once and sent twice, so both copies have the same iv and the same sealed bytes.
        const std::string once = sealed_frame("event", key, first);
        auto shouted = SecureFrame::from_text(once);
        // Upper-case hex digits stand for the same iv bytes. The client has to see this frame as
        // another copy, so comparing the iv as plain text would not be enough.
        std::transform(shouted->iv.begin(), shouted->iv.end(), shouted->iv.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Four frames, two events: the two copies after the first frame are dropped. The new event
        // is sent last, so when it has arrived the copies have already been handled.
        const std::string frames[] = {once, once, shouted->to_text(), sealed_frame("event", key, second)};
        for (const std::string& frame : frames) co_await say(socket, frame);
    }));
    auto session = connect(host.url());
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(eventually([&] { return events_.count() == 2; }));
    EXPECT_EQ(events_.events()[0], first.to_json_value());
    EXPECT_EQ(events_.events()[1], second.to_json_value());
    queue_close_frame(**session);
}

TEST_F(LinkClientTest, ClosingTwiceSendsOneCloseAndEndsTheWriter) {
    std::promise<std::vector<ReceivedMessage::Kind>> seen;
    ScriptedHost host(accepting([&](LinkSocket& socket, SessionKey) -> asio::awaitable<void> {
        std::vector<ReceivedMessage::Kind> kinds;
        // The second read shows what follows the close. It may report an end or a fault, so the
        // test asks only that it is not a further text message.
        for (int i = 0; i < 2; ++i) {
            ReceivedMessage message = co_await socket.read();
            kinds.push_back(message.kind);
        }
        seen.set_value(kinds);
    }));
    auto session = connect(host.url());
    ASSERT_TRUE(session) << session.error();
    queue_close_frame(**session);
    // Must be harmless when a close is already queued.
    queue_close_frame(**session);
    auto kinds = seen.get_future().get();
    EXPECT_EQ(kinds[0], ReceivedMessage::Kind::close);
    EXPECT_NE(kinds[1], ReceivedMessage::Kind::text);
    // With the close sent the writer has nothing left to do, and its task ends by itself.
    EXPECT_TRUE(eventually([&] { return (*session)->writer_task.finished(); }));
}

TEST(LinkUrl, HostAndPort) {
    struct Case {
        std::string url;
        std::optional<LinkHostPort> split;  // none: "bad port in url"
    };
    // A URL without a port gets 7071, but a colon with nothing after it is an error. One plus sign
    // and leading zeros are accepted, so `+80` and `00080` both give 80; 70000 is beyond the 65535
    // a port can hold. Brackets stay part of the host, and `[::1]` needs a written port, since a
    // colon inside the brackets is otherwise taken for the separator. An empty host is let
    // through.
    const Case cases[] = {
        {"ws://10.1.2.3:7071/x", LinkHostPort{"10.1.2.3", 7071}},
        {"ws://10.1.2.3", LinkHostPort{"10.1.2.3", 7071}},
        {"10.1.2.3:8080", LinkHostPort{"10.1.2.3", 8080}},
        {"wss://host:+80", LinkHostPort{"host", 80}},
        {"ws://host:00080/", LinkHostPort{"host", 80}},
        {"ws://[::1]:7071", LinkHostPort{"[::1]", 7071}},
        {"ws://:5", LinkHostPort{"", 5}},
        {"ws://10.1.2.3:", std::nullopt},
        {"ws://10.1.2.3:70000", std::nullopt},
        {"ws://10.1.2.3:++80", std::nullopt},
        {"ws://10.1.2.3:-1", std::nullopt},
        {"ws://10.1.2.3:80a", std::nullopt},
        {"ws://[::1]", std::nullopt},
    };
    for (const Case& c : cases) {
        auto split = parse_ws_host_port(c.url);
        if (c.split) {
            ASSERT_TRUE(split) << c.url << ": " << split.error();
            EXPECT_EQ(*split, *c.split) << c.url;
        } else {
            ASSERT_FALSE(split) << c.url;
            // Each refused form gives the same text, whatever was wrong with the port.
            EXPECT_EQ(split.error(), "bad port in url");
        }
    }
}

}  // namespace
}  // namespace halvern::link
