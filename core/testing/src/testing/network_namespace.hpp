// Network namespaces for tests that bind fixed ports or broadcast: such
// traffic must never reach the machine's own network, nor another test.
//
// A test executable calls enter_private_network() from a static initializer,
// before any thread starts: from then on the whole process (every thread it
// starts later) sees only its own loopback interface. Tests that need a LAN
// make named namespaces joined by veth pairs (`ip`), and run their sockets on
// threads that entered one of them (NamespaceThread).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "testing/awaitable_runner.hpp"

extern char** environ;

namespace halvern::testing {

// Moves the process into a new network namespace with loopback up. Answers
// what failed (empty on success): tests then skip with that text.
inline std::string enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("cannot make a network namespace (needs root): ") + std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = std::string("reading the flags of lo: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = std::string("bringing lo up: ") + std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

// Skips the test when the process has no private network of its own.
#define HALVERN_REQUIRE_PRIVATE_NETWORK(failure)                                              \
    do {                                                                                      \
        if (!(failure).empty()) GTEST_SKIP() << "no private network namespace: " << (failure); \
    } while (0)

// Runs a command (found on PATH) and answers its exit status, -1 when it
// could not be started.
inline int run_command(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `ip` with these arguments; a failure fails the test.
inline bool ip(const std::vector<std::string>& args) {
    std::vector<std::string> command{"ip"};
    command.insert(command.end(), args.begin(), args.end());
    const int status = run_command(command);
    std::string line;
    for (const std::string& arg : command) line += arg + " ";
    EXPECT_EQ(status, 0) << line;
    return status == 0;
}

// A named network namespace (`ip netns add`), deleted with the object. Its
// name is unique to this process.
class NamedNetworkNamespace {
public:
    explicit NamedNetworkNamespace(const std::string& tag)
        : name_("hv" + std::to_string(::getpid()) + tag) {
        created_ = ip({"netns", "add", name_});
        if (created_) ip({"-n", name_, "link", "set", "lo", "up"});
    }
    ~NamedNetworkNamespace() {
        if (created_) run_command({"ip", "netns", "del", name_});
    }
    NamedNetworkNamespace(const NamedNetworkNamespace&) = delete;
    NamedNetworkNamespace& operator=(const NamedNetworkNamespace&) = delete;

    bool created() const { return created_; }
    const std::string& name() const { return name_; }
    std::string path() const { return "/run/netns/" + name_; }

private:
    std::string name_;
    bool created_ = false;
};

// A thread inside a namespace, running an io_context: sockets made by the
// coroutines and functions it runs belong to that namespace.
class NamespaceThread {
public:
    explicit NamespaceThread(const std::string& namespace_path) : work_(context_.get_executor()) {
        std::promise<std::string> entered;
        auto entered_future = entered.get_future();
        thread_ = std::thread([this, namespace_path, &entered] {
            const int fd = ::open(namespace_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                entered.set_value(std::string("entering ") + namespace_path + ": " + std::strerror(errno));
                if (fd >= 0) ::close(fd);
                return;
            }
            ::close(fd);
            entered.set_value("");
            context_.run();
        });
        failure_ = entered_future.get();
        EXPECT_EQ(failure_, "");
    }
    ~NamespaceThread() {
        work_.reset();
        context_.stop();
        thread_.join();
    }
    NamespaceThread(const NamespaceThread&) = delete;
    NamespaceThread& operator=(const NamespaceThread&) = delete;

    bool ok() const { return failure_.empty(); }
    boost::asio::io_context& context() { return context_; }

    // Runs a coroutine there and waits for its value.
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return run_to_end(context_.get_executor(), std::move(task));
    }
    // Runs a plain function there and waits for it.
    template <class F>
    auto call(F function) -> decltype(function()) {
        std::packaged_task<decltype(function())()> task(std::move(function));
        auto result = task.get_future();
        boost::asio::post(context_, [&task] { task(); });
        return result.get();
    }

private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
    std::string failure_;
};

}  // namespace halvern::testing
