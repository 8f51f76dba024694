// Name lookups that give up at a deadline. The system's lookup cannot be
// cancelled (Boost.Asio's resolver runs it on a thread of its own and waits
// for it even when cancelled), so each lookup runs on a thread of its own
// that the caller leaves behind when the deadline comes first.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace halvern::link {

// Lookups left running at once; more fail at once rather than pile up
// threads behind a name server that never answers.
inline constexpr std::size_t max_name_lookups_in_flight = 16;

struct NameLookup {
    bool timed_out = false;
    std::string error;  // the lookup's own failure, empty when it found the name
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

// The endpoints of `host` (a name, or an address written as such, which
// needs no lookup) and `port`, within `limit`.
boost::asio::awaitable<NameLookup> look_up_within(std::string host, std::string port, std::chrono::milliseconds limit);

}  // namespace halvern::link
