#include "base/async_runtime.hpp"

#include <algorithm>
#include <thread>

namespace halvern {

boost::asio::thread_pool& async_runtime() {
    static boost::asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

}  // namespace halvern
