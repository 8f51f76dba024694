/*
 * Resolves a host and port without letting the caller wait past a limit. A literal address with a
 * numeric port is answered directly; anything else takes one of a limited number of slots and runs
 * a blocking lookup on a detached thread. The caller then waits for the thread's signal or the
 * deadline, whichever comes first. A slot belongs to the thread, not the caller, so a lookup that
 * timed out still counts until it returns.
 */
#include "link/name_lookup.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <charconv>
#include <memory>
#include <system_error>
#include <thread>

namespace halvern::link {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::atomic<std::size_t> lookups_in_flight = 0;

using DoneChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Shared by the waiting caller and the lookup's thread, which may outlive
// it. The thread fills the answer, then signals; the caller reads the answer
// only once it has had the signal.
struct LookupState {
    // Room for one signal, so a thread that finishes before the caller starts to receive does not
    // lose it.
    explicit LookupState(const asio::any_io_executor& executor) : done(executor, 1) {}
    DoneChannel done;
    boost::system::error_code error;
    std::vector<tcp::endpoint> endpoints;
};

void run_lookup(const std::shared_ptr<LookupState>& state, const std::string& host, const std::string& port) {
    asio::io_context own;
    tcp::resolver resolver(own);
    auto results = resolver.resolve(host, port, state->error);
    for (const auto& entry : results) state->endpoints.push_back(entry.endpoint());
    // The slot is given back before the signal, so a caller that resumes can start another lookup
    // at once.
    lookups_in_flight.fetch_sub(1);
    (void)state->done.try_send(boost::system::error_code());
}

}  // namespace

asio::awaitable<NameLookup> look_up_within(std::string host, std::string port, std::chrono::milliseconds limit) {
    NameLookup answer;
    boost::system::error_code not_an_address;
    const asio::ip::address address = asio::ip::make_address(host, not_an_address);
    unsigned short number = 0;
    auto [end, bad_number] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The whole port must parse: "80" passes, while "80a", "http" and "70000" (too large for the
    // type) go to the resolver, even with a literal address.
    if (!not_an_address && bad_number == std::errc() && end == port.data() + port.size()) {
        answer.endpoints.emplace_back(address, number);
        co_return answer;
    }

    // fetch_add gives the count before this call: 15 admits the sixteenth lookup, 16 refuses and
    // undoes the increment.
    if (lookups_in_flight.fetch_add(1) >= max_name_lookups_in_flight) {
        lookups_in_flight.fetch_sub(1);
        answer.error = "too many name lookups in progress";
        co_return answer;
    }
    auto executor = co_await asio::this_coro::executor;
    auto state = std::make_shared<LookupState>(executor);
    try {
        std::thread(run_lookup, state, host, port).detach();
    } catch (const std::system_error&) {
        // No thread started, so run_lookup will not give the slot back.
        lookups_in_flight.fetch_sub(1);
        answer.error = "too many name lookups in progress";
        co_return answer;
    }
    using namespace asio::experimental::awaitable_operators;
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    asio::steady_timer deadline(executor);
    deadline.expires_after(limit);
    auto first = co_await (state->done.async_receive(tuple) || deadline.async_wait(tuple));
    // After a timeout the thread may still be writing the answer, so it is left unread.
    if (first.index() == 1) {
        answer.timed_out = true;
        co_return answer;
    }
    if (state->error) answer.error = state->error.message();
    answer.endpoints = std::move(state->endpoints);
    co_return answer;
}

}  // namespace halvern::link
