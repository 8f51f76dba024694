/*
 * Takes the lock at once when it is free, and otherwise queues a wake-up that unlock() fires when
 * the turn comes.
 */
#include "link/async_lock.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "link/strand.hpp"
#include "link/wakeup.hpp"

namespace halvern::link {

boost::asio::awaitable<AsyncLock::Guard> AsyncLock::lock() {
    {
        std::lock_guard guard(mutex_);
        if (!held_) {
            held_ = true;
            co_return Guard(this);
        }
    }
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    co_await detail::run_on_strand<bool>(strand, wait_turn());
    co_return Guard(this);
}

boost::asio::awaitable<bool> AsyncLock::wait_turn() {
    auto turn = std::make_shared<detail::Wakeup>(co_await boost::asio::this_coro::executor);
    {
        std::lock_guard guard(mutex_);
        // lock() released the mutex before coming here, and an unlock in between found nobody
        // queued. Without this second look the caller would wait for a wake-up already missed.
        if (!held_) {  // released meanwhile
            held_ = true;
            co_return true;
        }
        waiters_.push_back(turn);
    }
    co_await turn->wait();
    co_return true;
}

std::size_t AsyncLock::waiting() {
    std::lock_guard guard(mutex_);
    return waiters_.size();
}

void AsyncLock::unlock() {
    std::shared_ptr<detail::Wakeup> next;
    {
        std::lock_guard guard(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        // held_ stays true here, so a newcomer cannot get in ahead of the waiter being woken.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next->fire();
}

}  // namespace halvern::link
