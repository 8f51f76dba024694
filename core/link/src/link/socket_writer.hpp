// Internal to the link library: the one loop behind both ends' writer tasks.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "link/message_queue.hpp"
#include "link/websocket.hpp"

namespace halvern::link::detail {

// Sends the queue's messages in order until a close message has gone out, a
// send fails (silently), or the queue is closed and empty. Ending drops the
// socket's sending side and the queue, whose later messages are then lost.
boost::asio::awaitable<void> run_socket_writer(std::shared_ptr<LinkSocket> socket, QueueReceiver queue);

}  // namespace halvern::link::detail
