// Waiting in a test for a coroutine that runs on an executor of its own.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <future>
#include <optional>
#include <type_traits>

namespace halvern::testing {

// Starts `task` on `executor` and blocks until it ends; answers its value
// (an exception it threw is thrown here). The value need not be default
// constructible.
template <class T, class Executor>
T run_to_end(const Executor& executor, boost::asio::awaitable<T> task) {
    std::promise<T> promise;
    auto future = promise.get_future();
    boost::asio::co_spawn(
        executor,
        [&promise, task = std::move(task)]() mutable -> boost::asio::awaitable<void> {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                promise.set_value();
            } else {
                promise.set_value(co_await std::move(task));
            }
        },
        [&promise](std::exception_ptr error) {
            if (error) promise.set_exception(error);
        });
    return future.get();
}

}  // namespace halvern::testing
