// The link's background tasks (the discovery responder, the accept loop):
// coroutines on a strand of their own that the host can abort.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

namespace halvern::link {

namespace detail {
struct TaskControl;
}

class LinkTask {
public:
    LinkTask() = default;
    // Cancels the task at whatever wait it is in; the task then ends and
    // drops what it owns (its sockets close). Does nothing once it has ended.
    void abort() const;
    // Whether the task has run to its end (or was aborted and has ended):
    // what it owned is released by then.
    bool finished() const;
    // Resumes the caller once the task has finished.
    boost::asio::awaitable<void> wait() const;

private:
    friend LinkTask spawn_link_task(boost::asio::any_io_executor, boost::asio::awaitable<void>);
    explicit LinkTask(std::shared_ptr<detail::TaskControl> control) : control_(std::move(control)) {}
    std::shared_ptr<detail::TaskControl> control_;
};

// Starts `body` on `strand`. An exception that ends the body (a
// cancellation among them) ends the task and goes no further.
LinkTask spawn_link_task(boost::asio::any_io_executor strand, boost::asio::awaitable<void> body);

}  // namespace halvern::link
