// Internal to the link library: running one piece of a connection's work on
// that connection's strand, so that its socket, timers and tasks are never
// touched from two threads at once.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

namespace halvern::link::detail {

// Awaits `body` as a coroutine of `strand`; the caller resumes on its own
// executor with the body's value.
template <class T>
boost::asio::awaitable<T> run_on_strand(boost::asio::any_io_executor strand, boost::asio::awaitable<T> body) {
    std::optional<T> out;
    co_await boost::asio::co_spawn(
        strand, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(body)); },
        boost::asio::use_awaitable);
    co_return std::move(*out);
}

}  // namespace halvern::link::detail
