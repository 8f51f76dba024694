// Name lookups against a name server that never answers: this executable
// runs in a network namespace of its own, with a mount namespace whose
// /etc/resolv.conf names a server on its loopback that takes the queries and
// says nothing, and gives the system's resolver thirty seconds to wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "link/name_lookup.hpp"
#include "link/websocket.hpp"
#include "testing/network_namespace.hpp"
#include "transport_test_support.hpp"

namespace halvern::link {
namespace {

namespace asio = boost::asio;
using testing::run;
using Clock = std::chrono::steady_clock;

// Our own /etc/resolv.conf, seen by this process alone. Before any thread
// starts: a mount namespace cannot be entered by one thread of many.
std::string use_silent_name_server() {
    if (std::string failure = halvern::testing::enter_private_network(); !failure.empty()) return failure;
    if (::unshare(CLONE_NEWNS) != 0) return std::string("cannot make a mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    const std::string conf = "/tmp/halvern-name-lookup-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    const int mounted = ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr);
    const int error = errno;
    ::unlink(conf.c_str());  // the mount keeps the file itself
    if (mounted != 0) return std::string("cannot mount over /etc/resolv.conf: ") + std::strerror(error);
    return "";
}
const std::string silent_name_server = use_silent_name_server();

// The name server: a UDP socket on 127.0.0.1:53 that queues every query
// and answers none.
class SilentNameServer {
public:
    SilentNameServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(53);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~SilentNameServer() { ::close(fd_); }
    bool bound() const { return bound_; }
    // Whether a query has come since the last look (the queue is emptied).
    bool asked() const {
        char buffer[512];
        bool any = false;
        while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) any = true;
        return any;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

class NameLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        HALVERN_REQUIRE_PRIVATE_NETWORK(silent_name_server);
        ASSERT_TRUE(server_.bound());
    }
    SilentNameServer server_;
};

TEST_F(NameLookupTest, ALookupNobodyAnswersEndsAtTheDeadline) {
    struct Case {
        std::string host;
        bool asks_the_server;
        bool timed_out;
    };
    const Case cases[] = {
        {"supervisor.unit.test", true, true},
        {"127.0.0.1", false, false},  // an address needs no lookup
        {"::1", false, false},
    };
    for (const Case& c : cases) {
        const auto began = Clock::now();
        NameLookup found = run(look_up_within(c.host, "7071", std::chrono::milliseconds(800)));
        const auto took = Clock::now() - began;
        EXPECT_EQ(found.timed_out, c.timed_out) << c.host;
        EXPECT_LT(took, std::chrono::milliseconds(800) + std::chrono::seconds(2)) << c.host;
        if (c.timed_out) {
            EXPECT_GE(took, std::chrono::milliseconds(800)) << c.host;
        } else {
            EXPECT_EQ(found.error, "") << c.host;
            ASSERT_EQ(found.endpoints.size(), 1u) << c.host;
            EXPECT_EQ(found.endpoints[0].port(), 7071) << c.host;
        }
        EXPECT_EQ(server_.asked(), c.asks_the_server) << c.host;
    }
}

TEST_F(NameLookupTest, AConnectionToANameNobodyResolvesTimesOutAtItsLimit) {
    const auto began = Clock::now();
    auto connected = run([]() -> asio::awaitable<Result<std::shared_ptr<LinkSocket>>> {
        co_return co_await LinkSocket::connect("ws://supervisor.unit.test:7071", std::chrono::milliseconds(1500));
    }());
    const auto took = Clock::now() - began;
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error(), "ws connect timed out");
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::milliseconds(1500) + std::chrono::seconds(2));
    EXPECT_TRUE(server_.asked());
}

}  // namespace
}  // namespace halvern::link
