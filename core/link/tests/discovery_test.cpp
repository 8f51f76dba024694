// LAN discovery: the reply's reader, the scan's targets, the responder on
// loopback, and scans across a LAN of network namespaces (a bridge in the
// scanner's namespace, one veth to each host's).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/async_runtime.hpp"
#include "link/discovery.hpp"
#include "link/link_task.hpp"
#include "testing/log_capture.hpp"
#include "testing/network_namespace.hpp"

namespace halvern::link {
namespace {

namespace asio = boost::asio;
using halvern::testing::LogCapture;
using halvern::testing::NamedNetworkNamespace;
using halvern::testing::NamespaceThread;

// The whole executable runs in a network namespace of its own.
const std::string private_network = halvern::testing::enter_private_network();

// The listening time given to the scans here. It is also the time in which every answer of a
// test's hosts has to arrive.
constexpr auto short_window = std::chrono::milliseconds(300);

// Compared byte for byte, so the order of the fields and the absence of blanks are part of what is
// checked.
const char* const reply_text =
    R"({"magic":"HALVERN_NODE","nodeId":"NODE-0123456789abcdef","wsPort":7071,"serverId":"s-1","name":"North"})";

TEST(DiscoveryReply, WritesCompactlyInTableOrderAndReadsBack) {
    DiscoveryReply reply{"HALVERN_NODE", "NODE-0123456789abcdef", 7071, "s-1", "North"};
    EXPECT_EQ(reply.to_json(), reply_text);
    auto read = DiscoveryReply::from_bytes(reply_text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, reply);
}

TEST(DiscoveryReply, ReaderRules) {
    struct Case {
        std::string bytes;
        bool accepted;
        // Left empty where a refusal is required but its text is not pinned down.
        std::string error_start;  // when refused
    };
    // All fields but the magic, so that a case can put its own in front, or two of them.
    const std::string fields = R"("nodeId":"N","wsPort":7071,"serverId":"s","name":"n")";
    // Unknown fields are skipped, and an array is taken by position in the same field order, but
    // then it must be complete. For the port, a whole number outside 0 to 65535 is an invalid
    // value, while a fraction or a string is an invalid type. Blanks may surround the document;
    // anything else after it is refused.
    const Case cases[] = {
        {"{\"magic\":\"HALVERN_NODE\"," + fields + "}", true, ""},
        {"{\"magic\":\"HALVERN_NODE\"," + fields + ",\"extra\":[1,{\"a\":null}]}", true, ""},
        {R"(["HALVERN_NODE","N",7071,"s","n"])", true, ""},
        {" \t\r\n{\"magic\":\"HALVERN_NODE\"," + fields + "}\n", true, ""},
        {"{\"magic\":\"HALVERN_NODE\"," + fields + "}x", false, "trailing characters"},
        {R"({"magic":"HALVERN_NODE","nodeId":"N","wsPort":7071,"name":"n"})", false, "missing field `serverId`"},
        {"{\"magic\":\"M\",\"magic\":\"HALVERN_NODE\"," + fields + "}", false, "duplicate field `magic`"},
        {R"({"magic":"HALVERN_NODE","nodeId":"N","wsPort":65536,"serverId":"s","name":"n"})", false, "invalid value"},
        {R"({"magic":"HALVERN_NODE","nodeId":"N","wsPort":-1,"serverId":"s","name":"n"})", false, "invalid value"},
        {R"({"magic":"HALVERN_NODE","nodeId":"N","wsPort":7071.5,"serverId":"s","name":"n"})", false, "invalid type"},
        {R"({"magic":"HALVERN_NODE","nodeId":"N","wsPort":"7071","serverId":"s","name":"n"})", false, "invalid type"},
        {R"(["HALVERN_NODE","N",7071,"s"])", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        auto read = DiscoveryReply::from_bytes(c.bytes);
        EXPECT_EQ(read.ok(), c.accepted) << c.bytes;
        if (!read && !c.error_start.empty()) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test and whatever follows in the message is left open.
            EXPECT_EQ(read.error().rfind(c.error_start, 0), 0u) << read.error();
        }
    }
}

TEST(DiscoveryTargets, BroadcastFirstThenDirectedInInterfaceOrder) {
    // inet_addr gives network byte order; the addresses and masks here are in host order, where
    // the bits of a mask can be worked with as a number.
    auto a = [](const char* text) { return ntohl(inet_addr(text)); };
    struct Case {
        std::vector<InterfaceAddress> interfaces;
        std::vector<std::uint32_t> targets;
    };
    const Case cases[] = {
        {{}, {a("255.255.255.255")}},
        {{{a("127.0.0.1"), a("255.0.0.0")}}, {a("255.255.255.255")}},
        {{{a("192.0.2.9"), a("255.255.255.0")}, {a("192.0.2.10"), a("255.255.255.0")}},
         {a("255.255.255.255"), a("192.0.2.255")}},
        {{{a("10.1.2.3"), a("255.255.0.0")}, {a("192.0.2.9"), a("255.255.255.0")}, {a("10.1.9.9"), a("255.255.0.0")}},
         {a("255.255.255.255"), a("10.1.255.255"), a("192.0.2.255")}},
        {{{a("10.1.2.3"), a("0.0.0.0")}}, {a("255.255.255.255")}},
    };
    for (const Case& c : cases) EXPECT_EQ(broadcast_targets(c.interfaces), c.targets);
    // Failing to list the interfaces is no failure of the scan: the general broadcast address
    // remains as the one target.
    EXPECT_EQ(broadcast_targets(Result<std::vector<InterfaceAddress>>(fail("no list"))),
              std::vector<std::uint32_t>{a("255.255.255.255")});
}

// ---- The responder on loopback ----

// A blocking UDP socket on loopback for probing by hand.
class Prober {
public:
    // `ceiling`: how long a receive waits at most, so a fault fails instead
    // of hanging.
    explicit Prober(timeval ceiling = {5, 0}) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        timeval limit = ceiling;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The port stays zero, so the kernel picks a free one and several probers can exist side
        // by side.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any);
    }
    ~Prober() { ::close(fd_); }

    void send(std::string_view bytes, std::uint16_t port = link_port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram, or none (nothing within the ceiling, or at once
    // when `wait` is false).
    std::optional<std::string> receive(bool wait = true) const {
        char buffer[4096];
        // Without waiting, the call returns at once when nothing is queued, whatever ceiling the
        // socket has.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
        // Running into the ceiling is an error to recv and becomes "none". An empty datagram has
        // length 0 and comes back as an empty string, so the two stay distinct.
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

private:
    int fd_ = -1;
};

class ResponderOnLoopback : public ::testing::Test {
protected:
    // Returns only once the responder has answered, so a test body can count on a bound socket.
    void SetUp() override {
        HALVERN_REQUIRE_PRIVATE_NETWORK(private_network);
        reply_ = DiscoveryReply{"HALVERN_NODE", "NODE-00000000000000aa", 7071, "server-1", "Unit 7"};
        task_ = spawn_link_task(asio::make_strand(async_runtime().get_executor()), run_discovery_responder(reply_));
        // It binds on its own strand: probe until it answers.
        Prober ready({0, 100000});
        // Each round waits up to 100 ms, so the limit is about ten seconds. Late answers to these
        // probes go to this prober's port and vanish with it, and no test mistakes them for its
        // own.
        for (int i = 0; i < 100; ++i) {
            ready.send(discovery_probe);
            if (ready.receive()) return;
        }
        FAIL() << "the responder never answered";
    }
    // The responder serves until it is told to stop, so it is ended here and not by the test body.
    void TearDown() override { task_.abort(); }

    DiscoveryReply reply_;
    LinkTask task_;
};

TEST_F(ResponderOnLoopback, AnswersTheTrimmedProbeAtItsSourcePortAndNothingElse) {
    struct Case {
        std::string datagram;
        bool answered;
    };
    // Trimming follows Unicode, so the no-break space U+00A0 goes as well. What is left must match
    // exactly, including case. The byte ff never occurs in UTF-8; its literal is split because the
    // 'D' would otherwise count as a hex digit of the escape.
    const Case cases[] = {
        {"HALVERN_DISCOVER", true},     {"  HALVERN_DISCOVER", true},   {"HALVERN_DISCOVER\r\n", true},
        {"\u00a0HALVERN_DISCOVER", true}, {"halvern_discover", false},   {"HALVERN_DISCOVERX", false},
        {"", false},                    {"HALVERN_\xff" "DISCOVER", false},
    };
    for (const Case& c : cases) {
        // The case's datagram from one socket, then a plain probe from another:
        // once the second is answered the first has been handled, and its
        // answer (if any) is already waiting on loopback.
        Prober probed, control;
        // The order of the two sends matters: the control's answer says something about the case
        // only if the case's datagram was queued first.
        probed.send(c.datagram);
        control.send(discovery_probe);
        ASSERT_EQ(control.receive(), reply_.to_json());
        // Does not wait, so a case without an answer costs no five seconds.
        auto answer = probed.receive(false);
        EXPECT_EQ(answer.has_value(), c.answered) << '"' << c.datagram << '"';
        if (answer) {
            EXPECT_EQ(*answer, reply_.to_json());
        }
    }
}

TEST(Responder, LogsAndEndsWhenItsPortIsTaken) {
    HALVERN_REQUIRE_PRIVATE_NETWORK(private_network);
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The address stays zero, which means any address, so the port is taken on every interface.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(link_port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Must exist before the responder runs, as the line is written during that run.
    LogCapture log;
    // Run to its end and not spawned: with the port taken, the responder has to finish on its own.
    halvern::testing::run_to_end(async_runtime().get_executor(), run_discovery_responder(DiscoveryReply{}));
    // The system's own wording of the error is asked for instead of written out, as it belongs to
    // the platform. The comparison is exact, so a second log line would fail too.
    EXPECT_EQ(log.str(), "supervisor-link host: UDP responder stopped: udp bind :7071 failed: " +
                             std::system_category().message(EADDRINUSE) + "\n");
    ::close(holder);
}

TEST(Scan, FindsNothingWhenNoHostAnswers) {
    HALVERN_REQUIRE_PRIVATE_NETWORK(private_network);
    // Silence is a result and not an error: the scan succeeds with an empty list.
    auto nodes = halvern::testing::run_to_end(async_runtime().get_executor(), discover_supervisors(short_window));
    ASSERT_TRUE(nodes) << nodes.error();
    EXPECT_TRUE(nodes->empty());
}

// ---- Scans across namespaces ----

// 192.0.2.0/24 on a bridge in the scanner's namespace; each host namespace
// hangs on it by a veth pair with the given address.
class Lan : public ::testing::Test {
protected:
    void SetUp() override {
        HALVERN_REQUIRE_PRIVATE_NETWORK(private_network);
        const std::string s = scanner_.name();
        ASSERT_TRUE(scanner_.created() && first_.created() && second_.created());
        // A bridge port holds traffic back for the forwarding delay after it comes up. The usual
        // delay is many seconds, and the scan's 300 ms would be over before a probe got through.
        ASSERT_TRUE(halvern::testing::ip({"-n", s, "link", "add", "br0", "type", "bridge", "forward_delay", "0"}));
        // This address and mask also give the scan its directed target, 192.0.2.255.
        ASSERT_TRUE(halvern::testing::ip({"-n", s, "addr", "add", "192.0.2.1/24", "dev", "br0"}));
        ASSERT_TRUE(halvern::testing::ip({"-n", s, "link", "set", "br0", "up"}));
        // 255.255.255.255 leaves only by a route.
        ASSERT_TRUE(halvern::testing::ip({"-n", s, "route", "add", "default", "dev", "br0"}));
        // Two addresses on one host let a test send replies from different sources without a
        // second machine.
        attach(first_, "va", {"192.0.2.10/24", "192.0.2.11/24"});
        attach(second_, "vb", {"192.0.2.9/24"});
    }

    void attach(const NamedNetworkNamespace& host, const std::string& veth, const std::vector<std::string>& addresses) {
        using halvern::testing::ip;
        const std::string s = scanner_.name();
        // Both ends are created directly in their namespaces. For "va", va0 is the scanner's end
        // and joins the bridge, and va1 is the host's end and carries its addresses.
        ASSERT_TRUE(ip({"link", "add", veth + "0", "netns", s, "type", "veth", "peer", "name", veth + "1", "netns",
                        host.name()}));
        ASSERT_TRUE(ip({"-n", s, "link", "set", veth + "0", "master", "br0", "up"}));
        for (const std::string& address : addresses)
            ASSERT_TRUE(ip({"-n", host.name(), "addr", "add", address, "dev", veth + "1"}));
        // The device must be up before the route is added, since the kernel refuses a route over
        // one that is down.
        ASSERT_TRUE(ip({"-n", host.name(), "link", "set", veth + "1", "up"}));
        ASSERT_TRUE(ip({"-n", host.name(), "route", "add", "default", "dev", veth + "1"}));
    }

    // A network namespace belongs to a thread, and a socket stays in the one it was opened in. So
    // the whole scan runs on a thread placed in the scanner's namespace.
    Result<std::vector<DiscoveredNode>> scan(std::chrono::nanoseconds window = short_window) {
        NamespaceThread thread(scanner_.path());
        return thread.run(discover_supervisors(window));
    }

    NamedNetworkNamespace scanner_{"s"};
    NamedNetworkNamespace first_{"a"};   // 192.0.2.10 and 192.0.2.11
    NamedNetworkNamespace second_{"b"};  // 192.0.2.9
};

// A host that answers each probe with fixed datagrams, each sent from a
// source address of its own, and keeps the probes it received.
class ScriptedHost {
public:
    struct Answer {
        std::string from;  // source address
        std::string bytes;
    };

    ScriptedHost(const std::string& namespace_path, std::vector<Answer> answers) : answers_(std::move(answers)) {
        // Lets the constructor wait until the socket is bound. A scan started after it therefore
        // finds a port that queues its probes, and none gets lost to a slow thread start.
        std::promise<void> bound;
        auto ready = bound.get_future();
        thread_ = std::thread([this, namespace_path, &bound] {
            // setns moves only the calling thread, so the rest of the test keeps its network. The
            // socket has to be opened after the move to belong to the host.
            const int ns = ::open(namespace_path.c_str(), O_RDONLY | O_CLOEXEC);
            ::setns(ns, CLONE_NEWNET);
            ::close(ns);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            timeval tick{0, 20000};  // to notice the stop request
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(link_port);
            // A plain bool is enough: it is written before set_value() and read after get(), and
            // that pair orders the two threads.
            bind_failed_ = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0;
            bound.set_value();
            for (;;) {
                char buffer[4096];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                // Read once per round and before the receive. When a stop is seen, the queue is
                // emptied without waiting, and the loop ends only when nothing is left. If the
                // stop arrives during a wait that times out, the value here is still false, so one
                // more round looks again before the end.
                const bool stopping = stop_;
                const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, stopping ? MSG_DONTWAIT : 0,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0) {
                    if (stopping) break;
                    continue;
                }
                {
                    // Held just for the entry and not while the answers go out, so probes() is not
                    // kept waiting by the sending.
                    std::lock_guard lock(mutex_);
                    probes_.push_back({std::string(buffer, static_cast<std::size_t>(n)), ntohs(from.sin_port)});
                }
                // Every datagram received brings the full list in its given order, so a scan that
                // sends four probes can get each answer four times.
                for (const Answer& answer : answers_) send_from(answer, from);
            }
            ::close(fd);
        });
        ready.get();
        // Checked on the test's own thread, after get() has made the value visible.
        EXPECT_FALSE(bind_failed_);
    }
    ~ScriptedHost() { stop(); }

    // Stops after reading what has already arrived.
    void stop() {
        // The thread notices this after at most one tick of 20 ms when idle. Calling stop() again,
        // as the destructor does after an explicit call, does nothing further: the thread is then
        // no longer joinable.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    struct Probe {
        std::string bytes;
        std::uint16_t source_port;
    };
    // Returns a copy taken under the lock. The list is complete only after stop(), which first
    // reads what is still queued.
    std::vector<Probe> probes() {
        std::lock_guard lock(mutex_);
        return probes_;
    }

private:
    static void send_from(const Answer& answer, const sockaddr_in& to) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // Binding to the address makes it the source the scanner sees, so it must be one the host
        // really has. The port stays zero: the answer leaves from some free port and not from
        // link_port.
        source.sin_addr.s_addr = inet_addr(answer.from.c_str());
        ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        ::sendto(fd, answer.bytes.data(), answer.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
    }

    std::vector<Answer> answers_;
    // Started in the constructor's body and not in its initializer list: the members declared
    // below are used by the thread and must be initialized first.
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    bool bind_failed_ = false;
    std::mutex mutex_;
    std::vector<Probe> probes_;
};

// The node id is made from the name, so replies with different names also differ in their id. The
// port must fit 16 bits.
std::string reply_json(const std::string& magic, const std::string& name, int port = 7071) {
    return DiscoveryReply{magic, "NODE-" + name, static_cast<std::uint16_t>(port), "server", name}.to_json();
}

TEST_F(Lan, TwoRespondersAreFoundOncePerAddressInTextOrder) {
    // Each host draws four probes (two passes, two targets) and answers all.
    NamespaceThread first(first_.path()), second(second_.path());
    // The call runs on the host's thread, so the responder is spawned on that thread's context and
    // its socket opens in that host's network.
    LinkTask a = first.call([&] {
        return spawn_link_task(asio::make_strand(first.context().get_executor()),
                               run_discovery_responder({"HALVERN_NODE", "NODE-aaaaaaaaaaaaaaaa", 7071, "x", "Ten"}));
    });
    LinkTask b = second.call([&] {
        return spawn_link_task(asio::make_strand(second.context().get_executor()),
                               run_discovery_responder({"HALVERN_NODE", "NODE-bbbbbbbbbbbbbbbb", 7071, "y", "Nine"}));
    });
    auto nodes = scan();
    a.abort();
    b.abort();
    ASSERT_TRUE(nodes) << nodes.error();
    ASSERT_EQ(nodes->size(), 2u);
    // Byte order of the text: 192.0.2.10 before 192.0.2.9.
    EXPECT_EQ(nodes->at(0).ip, "192.0.2.10");
    EXPECT_EQ(nodes->at(0).url, "ws://192.0.2.10:7071");
    EXPECT_EQ(nodes->at(0).node_id, "NODE-aaaaaaaaaaaaaaaa");
    EXPECT_EQ(nodes->at(0).name, "Ten");
    EXPECT_EQ(nodes->at(1).ip, "192.0.2.9");
    EXPECT_EQ(nodes->at(1).name, "Nine");
}

TEST_F(Lan, ProbesGoTwiceToEveryTargetFromOnePort) {
    // With no answers scripted the host stays silent and only records.
    ScriptedHost host(first_.path(), {});
    auto nodes = scan();
    // Has to come before probes(): joining the thread makes sure that datagrams already queued are
    // in the list.
    host.stop();
    ASSERT_TRUE(nodes) << nodes.error();
    auto probes = host.probes();
    // 255.255.255.255 and 192.0.2.255, in two passes.
    ASSERT_EQ(probes.size(), 4u);
    for (const auto& probe : probes) {
        EXPECT_EQ(probe.bytes, discovery_probe);
        // One port for both passes means one socket, so an answer to the first pass still reaches
        // the scan during the second.
        EXPECT_EQ(probe.source_port, probes[0].source_port);
    }
}

TEST_F(Lan, DropsOtherMagicKeepsTheFirstReplyPerAddressAndTakesThePortFromTheReply) {
    // The magic must match exactly: lower case or a trailing blank drops the reply, and a text
    // that is not JSON is passed over without ending the scan. "first" and "second" have different
    // node ids but one source address, so the address decides and the earlier one stays. The url
    // takes 9000 from the reply, not the port the datagram came from.
    ScriptedHost host(first_.path(), {
                                         {"192.0.2.10", reply_json("halvern_node", "lower")},
                                         {"192.0.2.10", reply_json("HALVERN_NODE ", "blank")},
                                         {"192.0.2.10", "not json"},
                                         {"192.0.2.10", reply_json("HALVERN_NODE", "first")},
                                         {"192.0.2.10", reply_json("HALVERN_NODE", "second")},
                                         {"192.0.2.11", reply_json("HALVERN_NODE", "other", 9000)},
                                     });
    auto nodes = scan();
    ASSERT_TRUE(nodes) << nodes.error();
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ(nodes->at(0).name, "first");
    EXPECT_EQ(nodes->at(0).url, "ws://192.0.2.10:7071");
    EXPECT_EQ(nodes->at(1).name, "other");
    EXPECT_EQ(nodes->at(1).url, "ws://192.0.2.11:9000");
}

// A host's name reaches the page as its other words do: cut to 500
// characters, without control characters.
TEST_F(Lan, AHostsNameIsCutAndKeepsNoControlCharacters) {
    ScriptedHost host(first_.path(), {
                                         {"192.0.2.10", reply_json("HALVERN_NODE", "North\r\n\x1b[1mSgt.\tLee\x07")},
                                         {"192.0.2.11", reply_json("HALVERN_NODE", std::string(600, 'n'))},
                                     });
    auto nodes = scan();
    ASSERT_TRUE(nodes) << nodes.error();
    ASSERT_EQ(nodes->size(), 2u);
    // CR, LF and ESC in a row come out as one blank, the tab stays, and the BEL at the end is
    // gone. "[1m" is made of ordinary characters and remains.
    EXPECT_EQ(nodes->at(0).name, "North [1mSgt.\tLee");
    // The ellipsis comes on top of the 500, so 600 characters end up as 501.
    EXPECT_EQ(nodes->at(1).name, std::string(500, 'n') + "\u2026");
}

TEST_F(Lan, AReplyLargerThanTheBufferEndsListeningWithWhatWasFound) {
    // The name alone is 3000 bytes, which takes the whole reply past what the scan reads at once.
    std::string long_reply = reply_json("HALVERN_NODE", std::string(3000, 'x'));
    ScriptedHost host(first_.path(), {
                                         {"192.0.2.10", reply_json("HALVERN_NODE", "before")},
                                         {"192.0.2.10", long_reply},
                                         {"192.0.2.11", reply_json("HALVERN_NODE", "after")},
                                     });
    auto nodes = scan();
    ASSERT_TRUE(nodes) << nodes.error();
    // "after" is well formed and comes from an address of its own. Its absence shows that the
    // large datagram ended the listening and was not merely skipped, while the scan still counts
    // as a success.
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ(nodes->at(0).name, "before");
}

}  // namespace
}  // namespace halvern::link
