// The one pool of worker threads on which asynchronous commands and the
// supervisor link's background tasks run.
#pragma once

#include <boost/asio/thread_pool.hpp>

namespace halvern {

// Created on first use, one worker per logical processor; lives until exit.
boost::asio::thread_pool& async_runtime();

}  // namespace halvern
