// A lock that a coroutine may hold across its waits: waiting for it
// suspends the coroutine instead of blocking a worker of the run time.
// Holders are served in the order they asked.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace halvern::link {

namespace detail {
class Wakeup;
}

class AsyncLock {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_) lock_->unlock();
        }

    private:
        friend class AsyncLock;
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        AsyncLock* lock_;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // Resumes the caller once it holds the lock; the guard releases it.
    boost::asio::awaitable<Guard> lock();

    // How many callers are queued for their turn (the order they are served in
    // is the order they joined this queue).
    std::size_t waiting();

private:
    boost::asio::awaitable<bool> wait_turn();
    void unlock();

    std::mutex mutex_;
    bool held_ = false;
    // The lock passes straight from a holder to the first waiter.
    std::deque<std::shared_ptr<detail::Wakeup>> waiters_;
};

}  // namespace halvern::link
