// The host on loopback (port 7071 of this executable's own network namespace)
// while peers misbehave from source addresses of their own (127.0.0.2 and
// up), and what a good handler device, from 127.0.0.1, sees meanwhile: the
// host's status within a second, a connect and a push within five.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <memory>
#include <thread>

#include "base/uuid.hpp"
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
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using halvern::testing::LogCapture;
using halvern::testing::TempDir;
using testing::EventRecorder;
using testing::eventually;
using testing::logged;
using testing::run;
using Clock = std::chrono::steady_clock;

const std::string private_network = halvern::testing::enter_private_network();

const std::string host_url = "ws://127.0.0.1:7071";

void no_longer_than_ten_seconds(int fd) {
    timeval ceiling{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ceiling, sizeof ceiling);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &ceiling, sizeof ceiling);
}

// A TCP connection to the host from `source` that sends only what it is told.
class RawPeer {
public:
    explicit RawPeer(const std::string& source) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        no_longer_than_ten_seconds(fd_);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(link_port);
        connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawPeer() { ::close(fd_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return connected_; }
    void send(std::string_view bytes) const { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Whether the host ends the connection (within ten seconds); whatever
    // it sent before is skipped.
    bool closed_by_host() const {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) continue;
            return n == 0 || errno == ECONNRESET;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A handler device of its own making, from `source`, with a throwaway key:
// it completes the handshake and then does only what it is told. It reads
// only when told to, so it never answers the host's pings meanwhile.
class ScriptedDevice {
public:
    explicit ScriptedDevice(const std::string& source) : ws_(context_) {
        boost::system::error_code ec;
        tcp::socket& socket = ws_.next_layer();
        socket.open(tcp::v4(), ec);
        if (!ec) socket.bind(tcp::endpoint(asio::ip::make_address(source), 0), ec);
        if (!ec) no_longer_than_ten_seconds(socket.native_handle());
        if (!ec) socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), link_port), ec);
        connected_ = !ec;
    }

    // The upgrade, the hello, a valid Auth and the host's auth-ok.
    bool authenticate() {
        if (!connected_) return false;
        boost::system::error_code ec;
        ws_.handshake("127.0.0.1", "/", ec);
        if (ec) return false;
        auto first = read_text();
        if (!first) return false;
        auto hello = Hello::from_text(*first);
        if (!hello) return false;

        SecretKey device = SecretKey::generate();
        const PublicJwk device_jwk = public_key_to_jwk(device.public_key());
        device_id_ = key_id_from_jwk(device_jwk, device_kind);
        EphemeralKey ephemeral = generate_ephemeral_key();
        const std::string proof =
            device_proof_text(hello->challenge, hello->node_eph_jwk, ephemeral.public_jwk, device_id_, "handler");
        auto node_ephemeral = public_key_from_jwk(hello->node_eph_jwk);
        if (!node_ephemeral) return false;
        key_ = derive_session_key(ephemeral.secret, *node_ephemeral, hello->challenge);
        auto enc = seal_device_identity(key_, DeviceIdentityPayload{"Throwaway", "", "", hello->challenge});
        if (!enc) return false;
        const Auth auth{std::string(auth_type), link_protocol_version,       "handler",
                        device_id_,             device_jwk,                  ephemeral.public_jwk,
                        sign_text_hex(device, proof), *enc};
        if (!send(auth.to_text())) return false;
        auto reply = read_text();
        if (!reply) return false;
        auto frame = SecureFrame::from_text(*reply);
        if (!frame || frame->t != auth_ok_type) return false;
        node_id_ = hello->node_id;
        return static_cast<bool>(open_session_info(key_, frame_envelope(*frame)));
    }

    // A push as the real client seals it; `id` gets the request's id.
    std::string push_frame(const std::string& title, std::string* id = nullptr) const {
        RpcRequest request{new_uuid_v4(), std::string(push_rpc_kind),
                           PushRequest{node_id_, "monthly_review", json::Object{{"title", title}}, json::Object{}}
                               .to_json_value()};
        if (id) *id = request.id;
        auto sealed = seal_rpc_request(key_, request);
        EXPECT_TRUE(sealed);
        return new_secure_frame(std::string(rpc_frame_type), std::move(*sealed)).to_text();
    }

    bool send(const std::string& text) {
        boost::system::error_code ec;
        ws_.write(asio::buffer(text), ec);
        return !ec;
    }

    // The host's next answer (decisions that come first are skipped); none
    // when the connection ended first.
    std::optional<RpcResponse> read_response() {
        for (;;) {
            auto text = read_text();
            if (!text) return std::nullopt;
            auto frame = SecureFrame::from_text(*text);
            if (frame && frame->t == event_frame_type) continue;
            if (!frame || frame->t != rpc_response_frame_type) return std::nullopt;
            auto response = open_rpc_response(key_, frame_envelope(*frame));
            if (!response) return std::nullopt;
            return *response;
        }
    }

    const std::string& device_id() const { return device_id_; }

private:
    std::optional<std::string> read_text() {
        beast::flat_buffer buffer;
        boost::system::error_code ec;
        ws_.read(buffer, ec);
        if (ec) return std::nullopt;
        return beast::buffers_to_string(buffer.data());
    }

    asio::io_context context_;
    websocket::stream<tcp::socket> ws_;
    bool connected_ = false;
    SessionKey key_;
    std::string device_id_;
    std::string node_id_;
};

// What the host answered to a run of pushes.
struct PushTally {
    std::size_t accepted = 0;
    std::string last_refusal;
};

// Pushes `count` documents from the device one after another, each waiting
// for its answer, and adds the answers up.
void push_and_tally(ScriptedDevice& device, int count, const std::string& title, PushTally& tally) {
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(device.send(device.push_frame(title)));
        auto response = device.read_response();
        ASSERT_TRUE(response) << device.device_id() << " " << i;
        if (response->ok)
            ++tally.accepted;
        else
            tally.last_refusal = response->error.value_or("");
    }
}

// How many times the log holds this whole line.
std::size_t times_logged(const LogCapture& log, const std::string& line) {
    const std::string all = "\n" + log.str();
    const std::string whole = "\n" + line + "\n";
    std::size_t count = 0;
    for (std::size_t at = all.find(whole); at != std::string::npos; at = all.find(whole, at + 1)) ++count;
    return count;
}

class HostilePeers : public ::testing::Test {
protected:
    void SetUp() override {
        HALVERN_REQUIRE_PRIVATE_NETWORK(private_network);
        auto identity = load_device_identity(good_dir_.path());
        ASSERT_TRUE(identity) << identity.error();
        good_.emplace(std::move(*identity));
    }
    void TearDown() override { run(stop_link_host()); }

    void start(HostLimits limits = {}) {
        auto started = run(start_link_host(node_dir_.path(), "North", host_events_.sink(), limits));
        ASSERT_TRUE(started) << started.error();
    }

    // What the good device from 127.0.0.1 sees: the host's status at once
    // (within 3 s, well under the 4 s and more that a status waiting on the
    // hostile peers' handshakes would take), and its connect and push within five.
    void expect_good_device_served() {
        auto asked = Clock::now();
        const HostStatus status = run(link_host_status());
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3));
        EXPECT_TRUE(status.running);

        asked = Clock::now();
        good_device_pushes("good");
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
    }

    // The good device pushes once and the supervisor approves: from then on
    // the host knows it.
    void make_good_device_known() {
        good_device_pushes("first");
        decide_good_devices_push("approve");
    }

    // Decides the good device's oldest push in the inbox.
    void decide_good_devices_push(const std::string& decision) {
        std::string message_id;
        for (const InboxItem& item : run(link_host_inbox()))
            if (item.from == good_->id) {
                message_id = item.message_id;
                break;
            }
        ASSERT_FALSE(message_id.empty());
        auto decided = run(decide_inbox_item(message_id, decision, std::nullopt));
        ASSERT_TRUE(decided) << decided.error();
    }

    // One session of the good device, with one push, accepted.
    void good_device_pushes(const std::string& title) {
        EventRecorder events;
        auto session = run(connect_and_authenticate(host_url, "handler", "Dana", "B-7", "K9", *good_, events.sink()));
        ASSERT_TRUE(session) << session.error();
        PushRequest request{(*session)->node_id, "monthly_review", json::Object{{"title", title}}, json::Object{}};
        auto response = run(
            call_link_rpc(*session, std::string(push_rpc_kind), request.to_json_value(), std::chrono::seconds(5)));
        queue_close_frame(**session);
        ASSERT_TRUE(response) << response.error();
        EXPECT_TRUE(response->ok) << response->error.value_or("");
    }

    // The sessions the host counts against its cap.
    static std::size_t counted_sessions() {
        std::shared_ptr<LinkHost> host;
        {
            auto& state = host_link_state();
            if (!state.running) return 0;
            host = state.running->host;
        }
        std::lock_guard lock(host->admission_mutex);
        return host->sessions;
    }

    TempDir node_dir_, good_dir_;
    std::optional<LinkIdentity> good_;
    EventRecorder host_events_;
};

TEST_F(HostilePeers, FortyIdleConnectionsFromOneAddressLeaveRoomForOthers) {
    start();
    LogCapture log;
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawPeer>("127.0.0.2"));
        ASSERT_TRUE(idle.back()->connected());
    }
    expect_good_device_served();
    // Those beyond the address's share of handshakes were closed at once,
    // and said so in one line, not one each.
    EXPECT_TRUE(idle.back()->closed_by_host());
    const std::string refusal = "supervisor-link host: connection refused: 127.0.0.2 has 4 handshakes in progress, "
                                "the most one address may have";
    EXPECT_TRUE(logged(log, refusal)) << log.str();
    EXPECT_EQ(times_logged(log, refusal), 1u) << log.str();
}

TEST_F(HostilePeers, DripUpgradesEndAtTheHandshakeDeadline) {
    HostLimits limits;
    // Longer than the good device's status may take, so that a status held
    // up by the drips shows.
    limits.handshake_limit = std::chrono::milliseconds(4000);
    start(limits);
    LogCapture log;
    std::vector<std::unique_ptr<RawPeer>> drips;
    for (int i = 0; i < 40; ++i) {
        drips.push_back(std::make_unique<RawPeer>("127.0.0.3"));
        drips.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    // One byte of a header every few milliseconds, on every connection,
    // until the test is done: the request is never finished.
    std::atomic<bool> dripping = true;
    std::thread dripper([&] {
        while (dripping) {
            for (const auto& drip : drips) drip->send("X");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    expect_good_device_served();
    // However slowly the bytes come, every drip ends: the four handshakes
    // the address may have at the deadline, the others at once.
    const auto began = Clock::now();
    bool all_closed = true;
    for (const auto& drip : drips) all_closed = drip->closed_by_host() && all_closed;
    dripping = false;
    dripper.join();
    EXPECT_TRUE(all_closed);
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
    EXPECT_TRUE(logged(log, "supervisor-link host: connection refused: 127.0.0.3 has 4 handshakes in progress, the "
                            "most one address may have"))
        << log.str();
    EXPECT_TRUE(logged(log, "supervisor-link host: connection ended: handshake timed out")) << log.str();
}

TEST_F(HostilePeers, IdleSessionsWithThrowawayKeysAreClosedWhileALiveOneStays) {
    HostLimits limits;
    limits.session_idle_limit = std::chrono::milliseconds(2000);
    start(limits);
    // A live session: the real client answers the host's pings.
    TempDir live_dir;
    auto live_identity = load_device_identity(live_dir.path());
    ASSERT_TRUE(live_identity) << live_identity.error();
    EventRecorder live_events;
    auto live = run(connect_and_authenticate(host_url, "handler", "Kim", "", "", *live_identity, live_events.sink()));
    ASSERT_TRUE(live) << live.error();

    // Thirty-two sessions that say nothing more, eight from each of four
    // addresses; a ninth from one of them is refused at accept.
    LogCapture log;
    std::vector<std::unique_ptr<ScriptedDevice>> idle;
    for (int address = 4; address < 8; ++address) {
        const std::string source = "127.0.0." + std::to_string(address);
        for (int i = 0; i < 8; ++i) {
            idle.push_back(std::make_unique<ScriptedDevice>(source));
            ASSERT_TRUE(idle.back()->authenticate()) << source << " #" << i;
        }
        EXPECT_FALSE(ScriptedDevice(source).authenticate()) << source;
    }
    expect_good_device_served();

    // Nothing comes from the idle ones, not even a pong: they are closed.
    EXPECT_TRUE(eventually([] { return run(link_host_status()).connected_senders == 1; }));
    EXPECT_TRUE(logged(log, "supervisor-link host: connection ended: session of " + idle.front()->device_id() +
                                " idle: nothing came for 2 s"))
        << log.str();
    ASSERT_TRUE((*live)->is_live());
    PushRequest request{(*live)->node_id, "monthly_review", json::Object{{"title", "still here"}}, json::Object{}};
    auto response =
        run(call_link_rpc(*live, std::string(push_rpc_kind), request.to_json_value(), std::chrono::seconds(5)));
    ASSERT_TRUE(response) << response.error();
    EXPECT_TRUE(response->ok);
    queue_close_frame(**live);
}

TEST_F(HostilePeers, ADeviceFloodingTheInboxFillsOnlyItsOwnShare) {
    HostLimits limits;
    limits.max_inbox_items_per_device = 5;
    limits.max_inbox_items = 12;
    start(limits);
    LogCapture log;
    ScriptedDevice flood("127.0.0.8");
    ASSERT_TRUE(flood.authenticate());
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(flood.send(flood.push_frame("flood " + std::to_string(i))));
        auto response = flood.read_response();
        ASSERT_TRUE(response) << i;
        EXPECT_EQ(response->ok, i < 5) << i;
        if (i >= 5) {
            EXPECT_EQ(response->error, "inbox full: 5 documents from this device are waiting for a decision");
        }
    }
    expect_good_device_served();
    EXPECT_EQ(run(link_host_status()).pending_count, 6u);
    const std::string refusal = "supervisor-link host: push from " + flood.device_id() +
                                " refused: inbox full: 5 documents from this device are waiting for a decision";
    EXPECT_TRUE(logged(log, refusal)) << log.str();
    EXPECT_EQ(times_logged(log, refusal), 1u) << log.str();
}

TEST_F(HostilePeers, ACopiedRequestIsServedOnce) {
    start();
    LogCapture log;
    ScriptedDevice device("127.0.0.9");
    ASSERT_TRUE(device.authenticate());
    std::string once_id, after_id;
    const std::string once = device.push_frame("once", &once_id);
    // The same frame again, and once with its nonce spelt in capitals.
    auto shouted = SecureFrame::from_text(once);
    ASSERT_TRUE(shouted);
    std::transform(shouted->iv.begin(), shouted->iv.end(), shouted->iv.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const std::string& frame : {once, once, once, shouted->to_text(), once}) ASSERT_TRUE(device.send(frame));
    ASSERT_TRUE(device.send(device.push_frame("after", &after_id)));

    // The copies get no answer: the next after the first is the fresh one's.
    auto first = device.read_response();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, once_id);
    EXPECT_TRUE(first->ok);
    auto second = device.read_response();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, after_id);
    EXPECT_EQ(run(link_host_inbox()).size(), 2u);
    EXPECT_EQ(host_events_.count(), 2u);
    const std::string refusal = "supervisor-link host: request from " + device.device_id() +
                                " refused: a copy of one this session has already taken";
    EXPECT_TRUE(logged(log, refusal)) << log.str();
    expect_good_device_served();
}

TEST_F(HostilePeers, AKnownDeviceGetsThroughSixteenAddressesHoldingTheirSessions) {
    start();
    make_good_device_known();
    // Known is kept in its own private file beside the node identity, so a
    // restarted host still knows the device.
    const auto known_file = known_devices_path(node_dir_.path());
    EXPECT_EQ(testing::file_state(known_file).mode, 0600u);
    EXPECT_NE(testing::read_file(known_file).find(good_->id), std::string::npos);
    run(stop_link_host());
    start();

    // Sixteen addresses, each trying for its cap of eight sessions with keys
    // made on the spot, each session pushing (the idle limit, a minute, is
    // far off): more than the host's 64 sessions. Strangers make room only
    // among themselves, from the addresses holding the most.
    LogCapture log;
    std::vector<std::unique_ptr<ScriptedDevice>> attackers;
    for (int address = 10; address < 26; ++address) {
        const std::string source = "127.0.0." + std::to_string(address);
        for (int i = 0; i < 8; ++i) {
            auto attacker = std::make_unique<ScriptedDevice>(source);
            if (!attacker->authenticate()) continue;
            if (attacker->send(attacker->push_frame("crowd"))) (void)attacker->read_response();
            attackers.push_back(std::move(attacker));
        }
    }
    EXPECT_TRUE(eventually([] { return counted_sessions() == 64; })) << counted_sessions();

    // The unit's own device takes a stranger's place: connected and pushed
    // within five seconds.
    expect_good_device_served();
    EXPECT_TRUE(eventually([&] {
        return log.str().find(" closed to make room for known device " + good_->id + "\n") != std::string::npos;
    })) << log.str();
    EXPECT_TRUE(logged(log, "supervisor-link host: connection ended: session refused: 64 sessions are open, the most "
                            "the host serves at once, and no address holds more than its share"))
        << log.str();
    // Its place, free again once it has gone, is taken by the next stranger.
    EXPECT_TRUE(eventually([] { return counted_sessions() == 63; })) << counted_sessions();
    ScriptedDevice next("127.0.0.26");
    EXPECT_TRUE(next.authenticate());
    EXPECT_EQ(counted_sessions(), 64u);

    // A new device from an address of its own still gets in: the strangers'
    // addresses hold four sessions each, more than its share.
    ScriptedDevice newcomer("127.0.0.200");
    EXPECT_TRUE(newcomer.authenticate());
    EXPECT_TRUE(eventually([&] {
        return log.str().find(" closed to make room for a device not yet known from 127.0.0.200\n") != std::string::npos;
    })) << log.str();
    // But one more from a crowded address makes no room for itself.
    EXPECT_FALSE(ScriptedDevice("127.0.0.10").authenticate());
}

TEST_F(HostilePeers, ThrowawayKeysFillOnlyTheStrangersPartOfTheInbox) {
    start();
    make_good_device_known();
    LogCapture log;
    // Ten fresh keys from one address, each pushing its fifty: together they
    // get a fifth of the inbox, 100 documents.
    PushTally tally;
    for (int key = 0; key < 10; ++key) {
        ScriptedDevice flood("127.0.0.30");
        ASSERT_TRUE(flood.authenticate()) << key;
        ASSERT_NO_FATAL_FAILURE(push_and_tally(flood, 50, "flood", tally));
    }
    EXPECT_EQ(tally.accepted, 100u);
    EXPECT_EQ(tally.last_refusal, "inbox full: 100 documents from devices not yet known are waiting for a decision");
    expect_good_device_served();
    EXPECT_EQ(run(link_host_status()).pending_count, 101u);
}

// Returning a push trusts nobody: ten throwaway keys whose first pushes the
// supervisor returned still share the strangers' fifth of the inbox, so the
// unit's own device gets through, and none of them is written down as known.
// The unit's device, approved once, stays known when a later push is returned.
TEST_F(HostilePeers, ReturnedPushesMakeNoDeviceKnown) {
    start();
    make_good_device_known();
    std::vector<std::unique_ptr<ScriptedDevice>> junk;
    for (int key = 0; key < 10; ++key) {
        auto device = std::make_unique<ScriptedDevice>("127.0.0." + std::to_string(40 + key));
        ASSERT_TRUE(device->authenticate()) << key;
        ASSERT_TRUE(device->send(device->push_frame("junk")));
        auto response = device->read_response();
        ASSERT_TRUE(response && response->ok && response->result) << key;
        auto ack = PushAck::from_value(*response->result);
        ASSERT_TRUE(ack) << key;
        auto returned = run(decide_inbox_item(ack->message_id, "returned", "not ours"));
        ASSERT_TRUE(returned) << returned.error();
        junk.push_back(std::move(device));
    }
    // Each then pushes all that one device may have waiting.
    PushTally tally;
    for (auto& device : junk) ASSERT_NO_FATAL_FAILURE(push_and_tally(*device, 50, "more junk", tally));
    EXPECT_EQ(tally.accepted, 100u);
    EXPECT_EQ(tally.last_refusal, "inbox full: 100 documents from devices not yet known are waiting for a decision");
    expect_good_device_served();

    const auto known_file = known_devices_path(node_dir_.path());
    const std::string known = testing::read_file(known_file);
    EXPECT_NE(known.find(good_->id), std::string::npos) << known;
    for (const auto& device : junk) EXPECT_EQ(known.find(device->device_id()), std::string::npos) << known;

    const auto before = testing::file_state(known_file);
    decide_good_devices_push("returned");
    EXPECT_TRUE(testing::file_state(known_file).same_file_as(before)) << "a return writes nothing";
    std::shared_ptr<LinkHost> host = host_link_state().running->host;
    std::lock_guard lock(host->known_mutex);
    EXPECT_TRUE(host->known.contains(good_->id, good_->public_jwk));
}

}  // namespace
}  // namespace halvern::link
