// How long the supervisor link takes on loopback: the handshake, and a
// pushed 1 MB review until its acknowledgement, each beside the floor that a
// plain TCP exchange of the same bytes on the same machine sets.
//
// The real host (start_link_host) and the real client
// (connect_and_authenticate, call_link_rpc) on 127.0.0.1:7071. Run as root it
// works in a network namespace of its own, so the host's port and its
// discovery responder never meet the machine's network.
//
// Run by ./scripts/bench.sh; it is not a test and asserts nothing.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/async_runtime.hpp"
#include "base/base64.hpp"
#include "base/random.hpp"
#include "link/client.hpp"
#include "link/host.hpp"
#include "link/identity.hpp"

namespace halvern::bench {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int handshake_runs = 31;  // odd, so the median is one run
constexpr int push_runs = 15;
constexpr std::size_t review_bytes = 1024 * 1024;
constexpr double handshake_target_ms = 20;
constexpr double push_target_ms = 50;

template <class T>
T run(asio::awaitable<T> task) {
    std::promise<T> promise;
    auto future = promise.get_future();
    asio::co_spawn(
        asio::make_strand(async_runtime().get_executor()),
        [&promise, task = std::move(task)]() mutable -> asio::awaitable<void> {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                promise.set_value();
            } else {
                promise.set_value(co_await std::move(task));
            }
        },
        [](std::exception_ptr) {});
    return future.get();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void stop(const std::string& why) {
    std::fprintf(stderr, "link bench: %s\n", why.c_str());
    std::exit(1);
}

// A network of our own with loopback up, when we may make one.
bool enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// ---- The floor: plain TCP on loopback ----

// A listener that reads `size` bytes from each connection and answers one byte.
class TcpFloor {
public:
    TcpFloor() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0)
            stop("cannot listen for the TCP floor");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~TcpFloor() { ::close(listener_); }

    // One connection that sends `request` bytes and waits for `reply` bytes
    // back; answers the time of the whole exchange.
    double exchange(std::size_t request, std::size_t reply) {
        std::thread server([&] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            std::vector<char> buffer(64 * 1024);
            std::size_t got = 0;
            while (got < request) {
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            std::string answer(reply, 'a');
            ::send(fd, answer.data(), answer.size(), 0);
            ::close(fd);
        });
        std::string bytes(request, 'x');
        const auto start = Clock::now();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port_);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) stop("TCP floor connect failed");
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, 0);
            if (n <= 0) stop("TCP floor send failed");
            sent += static_cast<std::size_t>(n);
        }
        std::vector<char> buffer(reply + 1);
        std::size_t got = 0;
        while (got < reply) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        const auto took = Clock::now() - start;
        ::close(fd);
        server.join();
        return ms(took);
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

std::string random_base64(std::size_t raw) {
    std::vector<std::uint8_t> bytes(raw);
    random_bytes(bytes.data(), bytes.size());
    return encode_base64(BASE64_STANDARD, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace

int run_bench() {
    const bool isolated = enter_private_network();
    const fs::path folder = fs::temp_directory_path() / ("halvern-link-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string url = "ws://127.0.0.1:7071";

    auto started = run(link::start_link_host(folder / "node", "Bench", link::new_link_event_sink({})));
    if (!started) stop("cannot start the host: " + started.error());
    auto identity = link::load_device_identity(folder / "device");
    if (!identity) stop("cannot make the device identity: " + identity.error());

    // The handshake: connect, verify, pin, authenticate, session running.
    // Its floor, run in turn with it so that a busy machine slows both
    // alike: a TCP connection carrying the handshake's four messages' bytes
    // (about 1.5 kB out, 1 kB back), as one exchange.
    TcpFloor floor;
    std::vector<double> handshakes, handshake_floor;
    for (int i = 0; i < handshake_runs + 1; ++i) {
        const auto start = Clock::now();
        auto session = run(link::connect_and_authenticate(url, "handler", "Bench", "B-1", "K9", *identity, nullptr));
        const auto took = Clock::now() - start;
        if (!session) stop("handshake failed: " + session.error());
        link::queue_close_frame(**session);
        if (i == 0) continue;  // the first warms up
        handshakes.push_back(ms(took));
        handshake_floor.push_back(floor.exchange(1500, 1000));
    }

    // A 1 MB review pushed and acknowledged.
    auto session = run(link::connect_and_authenticate(url, "handler", "Bench", "B-1", "K9", *identity, nullptr));
    if (!session) stop("handshake failed: " + session.error());
    const std::string review = random_base64(review_bytes * 3 / 4);
    link::PushRequest push{(*session)->node_id, "monthly_review", json::Object{{"title", "December"}},
                           json::Object{{"pdf", review}}};
    const json::Value payload = push.to_json_value();
    auto sample = link::seal_rpc_request((*session)->session_key, link::RpcRequest{"id", "action:push", payload});
    const std::size_t frame_bytes = link::new_secure_frame("rpc", *sample).to_text().size();
    std::vector<double> pushes, push_floor;
    for (int i = 0; i < push_runs + 1; ++i) {
        // The push command hands the link a payload of its own; making this
        // one is not the link's time.
        json::Value own_payload = payload;
        const auto start = Clock::now();
        auto answer =
            run(link::call_link_rpc(*session, "action:push", std::move(own_payload), std::chrono::seconds(30)));
        const auto took = Clock::now() - start;
        if (!answer || !answer->ok) stop("push failed: " + (answer ? answer->error.value_or("") : answer.error()));
        auto inbox = run(link::link_host_inbox());
        for (const auto& item : inbox) (void)run(link::decide_inbox_item(item.message_id, "approved", std::nullopt));
        if (i == 0) continue;
        pushes.push_back(ms(took));
        push_floor.push_back(floor.exchange(frame_bytes, 200));
    }
    link::queue_close_frame(**session);
    run(link::stop_link_host());

    std::printf("Supervisor link on loopback%s (median of %d and %d runs)\n\n",
                isolated ? ", in a network namespace of its own" : "", handshake_runs, push_runs);
    std::printf("| %-40s | %9s | %9s | %7s | %12s |\n", "step", "link ms", "TCP ms", "ratio", "target");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(9, '-').c_str(), std::string(14, '-').c_str());
    auto row = [](const std::string& step, double link_ms, double tcp_ms, double target) {
        std::printf("| %-40s | %9.2f | %9.3f | %6.1fx | %5.0f %-6s |\n", step.c_str(), link_ms, tcp_ms, link_ms / tcp_ms,
                    target, link_ms <= target ? "met" : "MISSED");
    };
    row("handshake (connect to session)", median(handshakes), median(handshake_floor), handshake_target_ms);
    row("push 1 MB review until its ack (" + std::to_string(frame_bytes / 1024) + " KiB frame)", median(pushes),
        median(push_floor), push_target_ms);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}

}  // namespace halvern::bench

int main() { return halvern::bench::run_bench(); }
