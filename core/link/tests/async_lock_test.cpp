// The async lock: held across waits, handed on in the order asked.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/async_runtime.hpp"
#include "link/async_lock.hpp"
#include "transport_test_support.hpp"

namespace halvern::link {
namespace {

namespace asio = boost::asio;

class Journal {
public:
    void note(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Takes the lock, notes it, holds it across timer waits until `release`
// holds, then notes its leaving.
asio::awaitable<void> holder(AsyncLock& lock, Journal& journal, std::string name, std::atomic<bool>& release) {
    auto guard = co_await lock.lock();
    journal.note(name + " in");
    asio::steady_timer tick(co_await asio::this_coro::executor);
    while (!release) {
        tick.expires_after(std::chrono::milliseconds(2));
        co_await tick.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    journal.note(name + " out");
}

TEST(AsyncLock, OneHolderAtATimeInTheOrderAsked) {
    AsyncLock lock;
    Journal journal;
    std::atomic<bool> release_a = false, release_b = false, release_c = false;
    auto spawn = [&](const std::string& name, std::atomic<bool>& release) {
        asio::co_spawn(asio::make_strand(async_runtime().get_executor()), holder(lock, journal, name, release),
                       asio::detached);
    };
    spawn("a", release_a);
    ASSERT_TRUE(testing::eventually([&] { return journal.lines().size() == 1; }));
    spawn("b", release_b);
    ASSERT_TRUE(testing::eventually([&] { return lock.waiting() == 1; }));  // b queued first
    spawn("c", release_c);
    ASSERT_TRUE(testing::eventually([&] { return lock.waiting() == 2; }));
    EXPECT_EQ(journal.lines().size(), 1u) << "nobody barged in while a held the lock";
    release_c = true;  // c may leave at once, but only once it holds the lock
    release_b = true;
    release_a = true;
    ASSERT_TRUE(testing::eventually([&] { return journal.lines().size() == 6; }));
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"a in", "a out", "b in", "b out", "c in", "c out"}));
    // Free again: a new holder gets it at once.
    std::atomic<bool> go = true;
    testing::run(holder(lock, journal, "d", go));
    EXPECT_EQ(journal.lines().back(), "d out");
}

}  // namespace
}  // namespace halvern::link
