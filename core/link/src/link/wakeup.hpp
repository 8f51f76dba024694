// Internal to the link library: one task waking another across threads.
// The sleeper waits on a timer of its own strand; fire() marks the wake-up
// and cancels that timer through the strand, so a wake-up that comes before
// the sleeper has gone to sleep is not lost.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>

namespace halvern::link::detail {

class Wakeup : public std::enable_shared_from_this<Wakeup> {
public:
    // `strand`: where the sleeper runs; it must be a strand.
    explicit Wakeup(const boost::asio::any_io_executor& strand) : timer_(strand) {}

    // Any thread, any number of times.
    void fire() {
        fired_ = true;
        boost::asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
    }

    // Awaited on the strand given at construction; returns once fired.
    boost::asio::awaitable<void> wait() {
        while (!fired_) {
            timer_.expires_at(boost::asio::steady_timer::time_point::max());
            co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

private:
    boost::asio::steady_timer timer_;
    std::atomic<bool> fired_ = false;
};

}  // namespace halvern::link::detail
