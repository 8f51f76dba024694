// The link host on loopback (port 7071 of this executable's own network
// namespace), against scripted clients and the real client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/strand.hpp>

#include "link/client.hpp"
#include "link/discovery.hpp"
#include "link/host.hpp"
#include "link/identity.hpp"
#include "link/known_devices.hpp"
#include "link_test_support.hpp"
#include "testing/network_namespace.hpp"
#include "transport_test_support.hpp"

namespace halvern::link {
namespace {

namespace asio = boost::asio;
using halvern::testing::LogCapture;
using halvern::testing::TempDir;
using testing::EventRecorder;
using testing::eventually;
using testing::logged;
using testing::member_text;
using testing::run;

// This runs during static initialisation, so the process is already in its own network namespace
// by the time a test body opens a socket. The result is kept because SetUp checks it before each
// test.
const std::string private_network = halvern::testing::enter_private_network();

// The port here must stay equal to link_port, which the raw sockets below use. The string is also
// the key under which a device's pin for this host is stored, so the pin tests compare against
// exactly this spelling.
const std::string host_url = "ws://127.0.0.1:7071";

// A TCP connection to the host that says nothing of its own.
class RawConnection {
public:
    // A constructor cannot use ASSERT macros, so a failure is left for the test to see through
    // connected().
    RawConnection() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Reads give up after 10 seconds. A host that keeps the connection open then makes
        // closed_by_host() answer false instead of hanging the test run.
        timeval ceiling{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &ceiling, sizeof ceiling);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(link_port);
        // The kernel completes a TCP connect from the listen queue, so success here does not mean
        // the host has agreed to serve the connection. A refusal shows up afterwards, as a close.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Whether the host closed the connection (a read gives its end).
    bool closed_by_host() const {
        char byte;
        // recv gives 0 at an orderly end of the stream. A byte from the host gives 1 and a timeout
        // gives -1, and both count as not closed.
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The host is state of the whole process, not of the fixture, so a test that starts one must not
// leave it to the next. GoogleTest calls TearDown before it destroys the members, so the host is
// stopped before the directories and the event recorder it was started with go away.
class LinkHostTest : public ::testing::Test {
protected:
    void SetUp() override { HALVERN_REQUIRE_PRIVATE_NETWORK(private_network); }
    // This also runs when a test failed early or had no host; stopping without a host does
    // nothing.
    void TearDown() override { run(stop_link_host()); }

    Result<HostStatus> start(const std::string& name = "North", HostLimits limits = {}) {
        return run(start_link_host(node_dir_.path(), name, host_events_.sink(), limits));
    }
    // ASSERT macros need a function that returns void, so this wrapper cannot hand back the
    // status. Tests that look at the status or expect a failure call start() instead.
    void start_or_fail(HostLimits limits = {}) {
        auto started = start("North", limits);
        ASSERT_TRUE(started) << started.error();
    }

    // Calls within one test read the same directory, so loading again shows what a connection has
    // saved there. The check is an EXPECT because the function returns a value.
    LinkIdentity device_identity() {
        auto identity = load_device_identity(device_dir_.path());
        EXPECT_TRUE(identity) << identity.error();
        return std::move(*identity);
    }

    // The identity is taken by reference because connecting writes the host's pin into it as well
    // as into the device's directory. The events object receives the decisions sent to this
    // session, so it has to outlive the session's use.
    Result<std::shared_ptr<LinkClientSession>> connect(LinkIdentity& identity, EventRecorder& events,
                                                       const std::string& role = "handler") {
        return run(connect_and_authenticate(host_url, role, "Dana", "B-7", "K9 North", identity, events.sink()));
    }

    // The title travels in the manifest, where a test can find it again in the inbox item. The
    // Result says whether an answer came within the limit; whether the host accepted the document
    // is the response's own ok flag.
    static Result<RpcResponse> push(const std::shared_ptr<LinkClientSession>& session, const std::string& title,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        PushRequest request{session->node_id, "monthly_review", json::Object{{"title", title}},
                            json::Object{{"pdf", "JVBERi0="}}};
        return run(call_link_rpc(session, std::string(push_rpc_kind), request.to_json_value(), limit));
    }

    // Failures are recorded without ending the test, and the id then comes back empty. Some tests
    // ignore the id and call this just to check that the push was accepted and delivered.
    static std::string acked_id(const Result<RpcResponse>& response) {
        EXPECT_TRUE(response);
        if (!response) return {};
        EXPECT_TRUE(response->ok) << response->error.value_or("");
        if (!response->result) return {};
        auto ack = PushAck::from_value(*response->result);
        EXPECT_TRUE(ack && ack->delivered);
        return ack ? ack->message_id : std::string();
    }

    static std::shared_ptr<LinkHost> running_host() {
        // The state's lock is held while running is read, since a start or stop may change it. The
        // caller gets a shared_ptr, so the host object stays valid after the lock is released;
        // without a running host it is null.
        return run([]() -> asio::awaitable<std::shared_ptr<LinkHost>> {
            auto lock = co_await host_link_state().lock.lock();
            co_return host_link_state().running ? host_link_state().running->host : nullptr;
        }());
    }

    // The node's identity and its known devices file live here. The directory lasts for the whole
    // test, so a host stopped and started again in one test finds the same files.
    TempDir node_dir_;
    TempDir device_dir_;
    EventRecorder host_events_;
};

// ---- Authentication ----

// Connects, reads the hello, sends what `make_auth` builds from it, and
// answers the host's reply.
asio::awaitable<std::string> scripted_exchange(std::function<Auth(const Hello&)> make_auth,
                                                bool ping_first = false) {
    auto socket = co_await LinkSocket::connect(host_url, std::chrono::seconds(5));
    // Each failing step returns text with its own prefix, so a mismatch in the calling test shows
    // how far the exchange got.
    if (!socket) co_return "connect: " + socket.error();
    ReceivedMessage first = co_await (*socket)->read();
    auto hello = Hello::from_text(first.text);
    if (!hello) co_return "hello: " + hello.error();
    // The ping puts a control frame ahead of the Auth, where the host is waiting for a text
    // message.
    if (ping_first) (void)co_await (*socket)->ping();
    const std::string auth_text = make_auth(*hello).to_text();
    (void)co_await (*socket)->write_text(auth_text);
    ReceivedMessage reply = co_await (*socket)->read();
    // A close or a failed read becomes a fixed marker that cannot be mistaken for a JSON reply.
    // Tests compare with it to show that the host ended the connection without a word.
    co_return reply.kind == ReceivedMessage::Kind::text ? reply.text : "<no text reply>";
}

// The index ties the two sides together: scripted_auth gets first_broken and the host must answer
// with reasons at the same index. With 2, for example, the reply is
// {"t":"auth-fail","reason":"device id mismatch"}. A change to the order of the host's checks
// needs the same change in this list.
TEST_F(LinkHostTest, RefusesEachBadAuthWithTheFirstFailingChecksReasonAndLogsIt) {
    start_or_fail();
    const std::string reasons[] = {"bad protocol version", "role not permitted",   "device id mismatch",
                                   "bad device key",       "bad device signature", "bad client ephemeral",
                                   "cannot decrypt identity", "nonce mismatch"};
    for (int first_broken = 0; first_broken < 8; ++first_broken) {
        // A fresh capture for each round keeps a line logged for an earlier reason from satisfying
        // this one.
        LogCapture log;
        const std::string reply =
            run(scripted_exchange([&](const Hello& hello) { return testing::scripted_auth(hello, first_broken); }));
        EXPECT_EQ(reply, R"({"t":"auth-fail","reason":")" + reasons[first_broken] + R"("})");
        EXPECT_TRUE(logged(log, "supervisor-link host: connection ended: auth-fail: " + reasons[first_broken]))
            << log.str();
    }
    // A refused handshake leaves nothing behind.
    auto status = run(link_host_status());
    EXPECT_EQ(status.connected_senders, 0u);
    EXPECT_EQ(status.pending_count, 0u);
}

TEST_F(LinkHostTest, HandshakeFaultsBeforeTheChecksEndTheConnectionWithoutAReply) {
    start_or_fail();
    // The exchange is held as a function so that its coroutine is created when the loop runs it,
    // after that round's log capture has begun. The log line is a prefix; the host may add detail
    // after it.
    struct Case {
        std::function<asio::awaitable<std::string>()> exchange;
        std::string log_line;
    };
    // The broken checks are numbered 0 to 7, so 8 asks for an Auth with none of them broken and
    // leaves the early ping as the fault. The second case sends JSON that parses but lacks fields,
    // which fails before there is an Auth to check.
    const Case cases[] = {
        {[] { return scripted_exchange([](const Hello& hello) { return testing::scripted_auth(hello, 8); }, true); },
         "expected text auth"},
        {[]() -> asio::awaitable<std::string> {
             auto socket = co_await LinkSocket::connect(host_url, std::chrono::seconds(5));
             if (!socket) co_return socket.error();
             (void)co_await (*socket)->read();
             (void)co_await (*socket)->write_text(R"({"t":"auth","v":2})");
             ReceivedMessage reply = co_await (*socket)->read();
             co_return reply.kind == ReceivedMessage::Kind::text ? reply.text : "<no text reply>";
         },
         "bad auth json: missing field `role`"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(run(c.exchange()), "<no text reply>");
        // The client can see the connection end before the host has written its log line, so the
        // line is waited for. Finding the text at position 0 means it is also the first thing
        // logged in this round.
        EXPECT_TRUE(eventually([&] {
            return log.str().rfind("supervisor-link host: connection ended: " + c.log_line, 0) == 0;
        })) << log.str();
    }
}

// ---- The real client ----

TEST_F(LinkHostTest, TheClientPinsAuthenticatesPushesAndReceivesTheDecision) {
    start_or_fail();
    LinkIdentity identity = device_identity();
    EventRecorder client_events;
    auto session = connect(identity, client_events);
    ASSERT_TRUE(session) << session.error();
    const std::string node_id = run(link_host_status()).node_id.value_or("");
    EXPECT_EQ((*session)->node_id, node_id);
    EXPECT_EQ((*session)->info, (SessionInfo{node_id, "handler", identity.id, {}}));
    // The first connection to a URL pins the node id found there. It is checked twice, in the
    // identity the caller holds and in a copy read back from disk, because a pin kept only in
    // memory would be lost at the next start.
    EXPECT_EQ(identity.pins, (PinMap{{host_url, node_id}}));
    EXPECT_EQ(load_device_identity(device_dir_.path())->pins, identity.pins);  // saved

    const std::string first = acked_id(push(*session, "January"));
    const std::string second = acked_id(push(*session, "February"));
    EXPECT_NE(first, second);
    // The inbox keeps the order of arrival, which the index checks below and the choice of the
    // first item rely on.
    auto inbox = run(link_host_inbox());
    ASSERT_EQ(inbox.size(), 2u);
    EXPECT_EQ(inbox[0].message_id, first);
    EXPECT_EQ(inbox[1].message_id, second);
    EXPECT_EQ(inbox[0].from, identity.id);
    EXPECT_EQ(inbox[0].from_name, "Dana");
    EXPECT_EQ(inbox[0].dtype, "monthly_review");
    EXPECT_EQ(inbox[1].manifest, (json::Value(json::Object{{"title", "February"}})));
    EXPECT_EQ(host_events_.count(), 2u);
    EXPECT_EQ(host_events_.names()[0], "supervisor-link:event");
    EXPECT_EQ(member_text(host_events_.events()[0], "kind"), "push");
    EXPECT_EQ(member_text(host_events_.events()[1], "messageId"), second);

    auto decided = run(decide_inbox_item(first, "approved", std::string("Good month")));
    ASSERT_TRUE(decided) << decided.error();
    EXPECT_EQ(decided->message_id, first);
    // The decision reaches the client over its session after decide_inbox_item has returned, so
    // the test has to wait for the event.
    ASSERT_TRUE(eventually([&] { return client_events.count() == 1; }));
    const json::Value decision = client_events.events()[0];
    EXPECT_EQ(decision, (AppEvent{"decision", node_id, first, "monthly_review", std::nullopt, std::nullopt,
                                  "approved", "Good month"}
                             .to_json_value()));
    // Deciding takes the item out of the inbox: two were waiting and one is left. That is also why
    // a second decision on the same id finds no review.
    EXPECT_EQ(run(link_host_status()).pending_count, 1u);
    EXPECT_EQ(run(link_host_inbox())[0].message_id, second);

    auto again = run(decide_inbox_item(first, "approved", std::nullopt));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "review not found (already handled?)");
    queue_close_frame(**session);
}

// The name a device gives itself reaches the supervisor's inbox (and the
// host's log) cut to 500 characters and without control characters.
TEST_F(LinkHostTest, ADevicesNameIsKeptCutAndWithoutControlCharacters) {
    start_or_fail();
    LinkIdentity identity = device_identity();
    EventRecorder events;
    // The NUL is added as a string of its own because one inside the literal would end it there.
    // The name has 21 characters before the 600 n's, 621 in all.
    const std::string name = "Dana\x1b[2J\r\nSmith\t(K9)" + std::string(1, '\0') + std::string(600, 'n');
    auto session = run(connect_and_authenticate(host_url, "handler", name, "", "", identity, events.sink()));
    ASSERT_TRUE(session) << session.error();
    acked_id(push(*session, "March"));
    const std::vector<InboxItem> inbox = run(link_host_inbox());
    ASSERT_EQ(inbox.size(), 1u);
    // The first 500 characters of the name are the 21 in front and 479 n's. The escape and the NUL
    // are gone, the CR and LF have become one space and the tab has stayed, which leaves 18
    // characters before the n's. The ellipsis marks the cut.
    EXPECT_EQ(inbox[0].from_name, "Dana[2J Smith\t(K9)" + std::string(479, 'n') + "\u2026");
    queue_close_frame(**session);
}

TEST_F(LinkHostTest, OtherCallsAreAnsweredWithAnError) {
    start_or_fail();
    LinkIdentity identity = device_identity();
    EventRecorder events;
    auto session = connect(identity, events, "investigator");
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ((*session)->info.role, "investigator");
    struct Case {
        std::string kind;
        json::Value payload;
        std::string error;
    };
    const Case cases[] = {
        {"action:pull", json::Value(), "unknown rpc: action:pull"},
        {"action:push", json::Object{{"to", "x"}}, "bad push payload: missing field `dtype`"},
    };
    // An unusable call is answered, not dropped: the call itself succeeds and the response carries
    // ok false with the reason. The text is compared as a prefix, so detail may follow it.
    for (const Case& c : cases) {
        auto response = run(call_link_rpc(*session, c.kind, c.payload, std::chrono::seconds(10)));
        ASSERT_TRUE(response) << response.error();
        EXPECT_FALSE(response->ok);
        EXPECT_EQ(response->error.value_or("").rfind(c.error, 0), 0u) << response->error.value_or("");
    }
    EXPECT_TRUE(run(link_host_inbox()).empty());
}

// The pin is saved before the host has judged the Auth, so a refusal over the role does not undo
// it. Reloading from the directory shows that it was written to disk.
TEST_F(LinkHostTest, ARefusedClientKeepsItsNewPin) {
    start_or_fail();
    LinkIdentity identity = device_identity();
    EventRecorder events;
    auto session = connect(identity, events, "guest");
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "auth-fail: role not permitted");
    EXPECT_EQ(load_device_identity(device_dir_.path())->pins.count(host_url), 1u);
}

TEST_F(LinkHostTest, DecisionsGoToTheDevicesNewestConnection) {
    start_or_fail();
    LinkIdentity identity = device_identity();
    EventRecorder older_events, newer_events;
    auto older = connect(identity, older_events);
    ASSERT_TRUE(older) << older.error();
    auto newer = connect(identity, newer_events);
    ASSERT_TRUE(newer) << newer.error();
    // Senders are counted by device, not by connection, so two sessions with the same identity
    // make one.
    EXPECT_EQ(run(link_host_status()).connected_senders, 1u);

    const std::string pushed = acked_id(push(*older, "March"));
    ASSERT_TRUE(run(decide_inbox_item(pushed, "returned", std::nullopt)));
    // The push came over the older session, yet the answer arrives on the newer one: a decision is
    // routed by the device's id and not by the connection that brought the document.
    ASSERT_TRUE(eventually([&] { return newer_events.count() == 1; }));
    EXPECT_EQ(member_text(newer_events.events()[0], "decision"), "returned");

    // The older connection ends; the newer one stays registered.
    queue_close_frame(**older);
    // The sender count is 1 before and after the older session ends, so it cannot show when the
    // host has finished with it. The number of open connections can, and waiting for it makes sure
    // the next checks see the state after that cleanup.
    ASSERT_TRUE(eventually([&] { return running_host()->open_connections == 1; }));
    EXPECT_EQ(run(link_host_status()).connected_senders, 1u);
    const std::string later = acked_id(push(*newer, "April"));
    ASSERT_TRUE(run(decide_inbox_item(later, "approved", std::nullopt)));
    ASSERT_TRUE(eventually([&] { return newer_events.count() == 2; }));
    EXPECT_EQ(older_events.count(), 0u);

    // Once the device is gone its items stay, and a decision reaches nobody.
    const std::string waiting = acked_id(push(*newer, "May"));
    queue_close_frame(**newer);
    ASSERT_TRUE(eventually([&] { return run(link_host_status()).connected_senders == 0; }));
    EXPECT_EQ(run(link_host_status()).pending_count, 1u);
    auto decided = run(decide_inbox_item(waiting, "approved", std::nullopt));
    ASSERT_TRUE(decided);
    EXPECT_EQ(run(link_host_status()).pending_count, 0u);
}

// ---- Starting and stopping ----

// The serverId of the running responder's answer to a probe on loopback.
std::string probe_server_id() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Each read waits at most 100 ms, so the 100 attempts below take about 10 seconds before
    // giving up.
    timeval tick{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(link_port);
    std::string server_id;
    // The probe is sent again on each attempt, since a datagram can be lost and the responder may
    // not be listening yet. A reply that does not parse also leads to another attempt, and an
    // empty result means that no usable answer came.
    for (int attempt = 0; attempt < 100 && server_id.empty(); ++attempt) {
        ::sendto(fd, discovery_probe.data(), discovery_probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        auto reply = DiscoveryReply::from_bytes(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (reply) server_id = reply->server_id;
    }
    ::close(fd);
    return server_id;
}

// Two ids tell the cases apart. The node id comes from the identity file and survives a restart,
// while the server id changes with each new run of the host. An unchanged server id after the
// second start therefore shows that the same host is still running, and "South" is not taken up.
TEST_F(LinkHostTest, StartingTwiceAnswersTheRunningHostAndRestartingBeginsAfresh) {
    auto first = start("North");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->running);
    EXPECT_EQ(first->name, "North");
    const std::string first_server = probe_server_id();
    ASSERT_FALSE(first_server.empty());

    auto second = start("South");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->name, "North");
    EXPECT_EQ(second->node_id, first->node_id);
    EXPECT_EQ(probe_server_id(), first_server);

    LinkIdentity identity = device_identity();
    EventRecorder events;
    auto session = connect(identity, events);
    ASSERT_TRUE(session) << session.error();
    acked_id(push(*session, "June"));
    EXPECT_EQ(run(link_host_status()).pending_count, 1u);

    run(stop_link_host());
    EXPECT_FALSE(run(link_host_status()).running);
    EXPECT_TRUE(run(link_host_inbox()).empty());
    run(stop_link_host());  // not hosting: nothing happens

    auto restarted = start("West");
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_EQ(restarted->node_id, first->node_id);  // the identity file is reused
    EXPECT_EQ(restarted->name, "West");
    EXPECT_EQ(restarted->pending_count, 0u);
    const std::string restarted_server = probe_server_id();
    EXPECT_FALSE(restarted_server.empty());
    EXPECT_NE(restarted_server, first_server);
}

TEST_F(LinkHostTest, AHeldPortIsReportedAndNothingRuns) {
    // The address is left zero, so this listener holds the port on all interfaces and the host's
    // own bind fails with EADDRINUSE.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;  // earlier tests' connections may linger on the port
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(link_port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "cannot bind ws port 7071: " + std::system_category().message(EADDRINUSE));
    EXPECT_FALSE(run(link_host_status()).running);
    ::close(holder);
}

TEST_F(LinkHostTest, AKnownDevicesFileItCannotReadKeepsTheHostFromStartingAndStaysAsItWas) {
    const auto path = known_devices_path(node_dir_.path());
    testing::write_file(path, "{\"devices\": [{\"deviceId\": 7}]}");
    // The state is taken before the start attempt. A host that replaced a file it could not read
    // would lose the list of known devices, so the comparison at the end demands the same file,
    // untouched.
    const auto before = testing::file_state(path);
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().rfind("bad known devices file: invalid type: integer `7`", 0), 0u) << started.error();
    EXPECT_FALSE(run(link_host_status()).running);
    EXPECT_TRUE(testing::file_state(path).same_file_as(before));
}

TEST_F(LinkHostTest, DecidingWithoutAHostFails) {
    auto decided = run(decide_inbox_item("m", "approved", std::nullopt));
    ASSERT_FALSE(decided);
    EXPECT_EQ(decided.error(), "host not running");
    auto status = run(link_host_status());
    EXPECT_FALSE(status.running);
    // Without a host the node id and name are absent, not empty strings.
    EXPECT_FALSE(status.node_id);
    EXPECT_FALSE(status.name);
}

// ---- What a peer can make the host hold ----

TEST_F(LinkHostTest, HandshakesBeyondTheCapAreClosedAtOnce) {
    HostLimits limits;
    limits.max_handshakes = 2;
    start_or_fail(limits);
    LogCapture log;
    // These two send nothing, so their handshakes stay open and use up the cap of 2. The third is
    // opened after both are connected, so it is the one beyond the cap, and its first read must
    // already give the end.
    RawConnection first, second;
    ASSERT_TRUE(first.connected() && second.connected());
    RawConnection third;
    EXPECT_TRUE(third.closed_by_host());
    EXPECT_TRUE(logged(log,
                       "supervisor-link host: connection refused: 2 handshakes are in progress, the most the host "
                       "serves at once"));
}

TEST_F(LinkHostTest, StalledHandshakesEndAtTheLimitAndTheirRepeatsAreCounted) {
    HostLimits limits;
    // The two silent peers stall at different stages, one before the upgrade request and one after
    // the hello. Both end with the same message at about 200 ms, so the second falls within the
    // 300 ms log interval of the first and is counted instead of written out.
    limits.handshake_limit = std::chrono::milliseconds(200);
    limits.log_interval = std::chrono::milliseconds(300);
    start_or_fail(limits);
    LogCapture log;
    RawConnection no_upgrade;  // never sends its request
    auto silent = run([]() -> asio::awaitable<Result<std::shared_ptr<LinkSocket>>> {
        co_return co_await LinkSocket::connect(host_url, std::chrono::seconds(5));  // never sends its Auth
    }());
    ASSERT_TRUE(silent) << silent.error();
    EXPECT_TRUE(no_upgrade.closed_by_host());
    // The first end is written at once, the second counted into one line.
    EXPECT_TRUE(logged(log, "supervisor-link host: connection ended: handshake timed out")) << log.str();
    EXPECT_TRUE(logged(log, "supervisor-link host: connection ended: handshake timed out (1 more in the last 300 ms)"))
        << log.str();
}

TEST_F(LinkHostTest, OversizedMessagesEndTheConnection) {
    HostLimits limits;
    // This limit applies to messages after the handshake. The Auth has its own limit of 65536
    // bytes, so the first part needs a role of 70 * 1024 = 71680 characters to exceed it.
    limits.max_session_message_bytes = 4096;
    start_or_fail(limits);
    {
        LogCapture log;
        const std::string reply = run(scripted_exchange([](const Hello& hello) {
            Auth auth = testing::scripted_auth(hello, 8);
            auth.role = std::string(70 * 1024, 'r');
            return auth;
        }));
        EXPECT_EQ(reply, "<no text reply>");
        EXPECT_TRUE(logged(log, "supervisor-link host: connection ended: auth message larger than the limit of "
                                "65536 bytes"));
    }
    LogCapture log;
    LinkIdentity identity = device_identity();
    EventRecorder events;
    auto session = connect(identity, events);
    ASSERT_TRUE(session) << session.error();
    // The 8000 characters of the attachment alone are above the 4096 bytes allowed, whatever
    // sealing adds.
    PushRequest large{(*session)->node_id, "monthly_review", json::Object{},
                      json::Object{{"pdf", std::string(8000, 'A')}}};
    // The host ends the connection instead of answering, so a short limit keeps the test from
    // waiting long for a response that will not come.
    auto answered = run(call_link_rpc(*session, "action:push", large.to_json_value(), std::chrono::milliseconds(500)));
    EXPECT_FALSE(answered);
    EXPECT_TRUE(logged(log, "supervisor-link host: connection ended: message larger than the limit of 4096 bytes"));
    EXPECT_TRUE(eventually([&] { return run(link_host_status()).connected_senders == 0; }));
    EXPECT_TRUE(run(link_host_inbox()).empty());
}

TEST_F(LinkHostTest, PushesBeyondTheInboxCapAreRefused) {
    HostLimits limits;
    limits.max_inbox_items = 3;
    start_or_fail(limits);
    LinkIdentity identity = device_identity();
    EventRecorder events;
    auto session = connect(identity, events);
    ASSERT_TRUE(session) << session.error();
    LogCapture log;
    // Pushes 0, 1 and 2 fill the inbox; 3 and 4 are refused. A refusal is an ordinary answer with
    // ok false, so the session stays open and can push again once a decision has made room.
    for (int i = 0; i < 5; ++i) {
        auto response = push(*session, "flood " + std::to_string(i));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->ok, i < 3) << i;
        if (i >= 3) {
            EXPECT_EQ(response->error, "inbox full: 3 documents are waiting for a decision");
        }
    }
    EXPECT_EQ(run(link_host_inbox()).size(), 3u);
    // A refused push raises no event for the application, so three events match the three items
    // kept.
    EXPECT_EQ(host_events_.count(), 3u);
    EXPECT_TRUE(logged(log, "supervisor-link host: push from " + identity.id +
                                " refused: inbox full: 3 documents are waiting for a decision"));
    // A decision makes room again.
    ASSERT_TRUE(run(decide_inbox_item(run(link_host_inbox())[0].message_id, "approved", std::nullopt)));
    auto room = push(*session, "after");
    ASSERT_TRUE(room);
    EXPECT_TRUE(room->ok);
}

}  // namespace
}  // namespace halvern::link
