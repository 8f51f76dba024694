#include "base/async_runtime.hpp"

#include <algorithm>
#include <thread>

namespace halvern {

boost::asio::thread_pool& async_runtime() {
    static boost::asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

boost::asio::thread_pool& long_work_pool() {
    // Enough for a download and a copy or two at once; each waits on disk or network, not the processor.
    static boost::asio::thread_pool pool(4);
    return pool;
}

}  // namespace halvern
