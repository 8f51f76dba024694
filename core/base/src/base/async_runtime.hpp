// The one pool of worker threads on which asynchronous commands and the
// supervisor link's background tasks run.
#pragma once

#include <boost/asio/thread_pool.hpp>

namespace halvern {

// Created on first use, one worker per logical processor; lives until exit.
boost::asio::thread_pool& async_runtime();

// A few threads for blocking work that takes long (file copies, the speech
// model's download, transcription), apart from the async runtime so that
// the link's tasks never wait behind a copy. Created on first use.
boost::asio::thread_pool& long_work_pool();

}  // namespace halvern
