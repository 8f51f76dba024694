/*
 * Runs a coroutine on a strand and lets other code abort it or wait for its end. The handle, the
 * abort requests and the completion handler share one control block, which holds the cancellation
 * signal, the finished flag and the waiters. The completion handler marks the end and wakes
 * whoever waits.
 */
#include "link/link_task.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include "link/strand.hpp"
#include "link/wakeup.hpp"

namespace halvern::link {

namespace detail {

struct TaskControl {
    explicit TaskControl(boost::asio::any_io_executor strand) : strand(std::move(strand)) {}
    boost::asio::any_io_executor strand;
    // Emitted only on the strand, where the task's waits are.
    boost::asio::cancellation_signal signal;
    std::atomic<bool> finished = false;

    std::mutex mutex;
    std::vector<std::shared_ptr<Wakeup>> waiters;

    // The flag and the list change under one lock, the same one wait() holds to check and enlist.
    // A waiter is therefore either in the swapped list or sees the flag; none is left asleep.
    // Firing happens after the lock is released.
    void finish() {
        std::vector<std::shared_ptr<Wakeup>> ready;
        {
            std::lock_guard lock(mutex);
            finished = true;
            ready.swap(waiters);
        }
        for (auto& waiter : ready) waiter->fire();
    }
};

}  // namespace detail

void LinkTask::abort() const {
    if (!control_) return;
    // The flag is tested again on the strand, because the task may end between this post and its
    // turn.
    boost::asio::post(control_->strand, [control = control_] {
        if (!control->finished) control->signal.emit(boost::asio::cancellation_type::terminal);
    });
}

bool LinkTask::finished() const { return !control_ || control_->finished; }

boost::asio::awaitable<void> LinkTask::wait() const {
    if (!control_) co_return;
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    auto done = std::make_shared<detail::Wakeup>(strand);
    {
        std::lock_guard lock(control_->mutex);
        if (control_->finished) co_return;
        control_->waiters.push_back(done);
    }
    // The wakeup is passed as a parameter, which the coroutine keeps; a capture would die with the
    // temporary lambda.
    co_await detail::run_on_strand<bool>(strand, [](std::shared_ptr<detail::Wakeup> done) -> boost::asio::awaitable<bool> {
        co_await done->wait();
        co_return true;
    }(done));
}

LinkTask spawn_link_task(boost::asio::any_io_executor strand, boost::asio::awaitable<void> body) {
    auto control = std::make_shared<detail::TaskControl>(strand);
    // The handler holds the control block, so the signal outlives a dropped LinkTask and the task
    // runs on.
    boost::asio::co_spawn(strand, std::move(body),
                          boost::asio::bind_cancellation_slot(control->signal.slot(), [control](std::exception_ptr) { control->finish(); }));
    return LinkTask(control);
}

}  // namespace halvern::link
