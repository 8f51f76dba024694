#include "link/link_task.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <exception>

namespace halvern::link {

namespace detail {

struct TaskControl {
    explicit TaskControl(boost::asio::any_io_executor strand) : strand(std::move(strand)) {}
    boost::asio::any_io_executor strand;
    // Emitted only on the strand, where the task's waits are.
    boost::asio::cancellation_signal signal;
    std::atomic<bool> finished = false;
};

}  // namespace detail

void LinkTask::abort() const {
    if (!control_) return;
    boost::asio::post(control_->strand, [control = control_] {
        if (!control->finished) control->signal.emit(boost::asio::cancellation_type::terminal);
    });
}

bool LinkTask::finished() const { return !control_ || control_->finished; }

LinkTask spawn_link_task(boost::asio::any_io_executor strand, boost::asio::awaitable<void> body) {
    auto control = std::make_shared<detail::TaskControl>(strand);
    boost::asio::co_spawn(strand, std::move(body),
                          boost::asio::bind_cancellation_slot(control->signal.slot(), [control](std::exception_ptr) {
                              control->finished = true;
                          }));
    return LinkTask(control);
}

}  // namespace halvern::link
