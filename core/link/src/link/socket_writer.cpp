/*
 * Drains the queue into the socket, awaiting each write before taking the next message, because a
 * Beast stream permits only one pending write at a time.
 */
#include "link/socket_writer.hpp"

namespace halvern::link::detail {

boost::asio::awaitable<void> run_socket_writer(std::shared_ptr<LinkSocket> socket, QueueReceiver queue) {
    for (;;) {
        std::optional<OutgoingMessage> message = co_await queue.next();
        if (!message) co_return;
        if (message->kind == OutgoingMessage::Kind::close) {
            (void)co_await socket->close();
            co_return;
        }
        if (!co_await socket->write_text(message->text)) co_return;
    }
}

}  // namespace halvern::link::detail
