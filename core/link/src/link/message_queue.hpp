// The outgoing queue of one link connection: first in, first out, any
// number of sending sides on any thread, one receiving side (the
// connection's writer task). Putting never waits.
//
// The queue closes for senders when its receiver is dropped, and for the
// receiver once every sending side is dropped (it still drains what was
// put before).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace halvern::link {

// A WebSocket message to send: a text message, or the close message (no
// status code, no reason).
struct OutgoingMessage {
    enum class Kind { text, close };
    Kind kind = Kind::text;
    std::string text;

    static OutgoingMessage text_message(std::string text) { return {Kind::text, std::move(text)}; }
    static OutgoingMessage close_message() { return {Kind::close, {}}; }
};

enum class PutResult { queued, closed, full };

namespace detail {
struct QueueState;
struct SendSide;
}  // namespace detail

inline constexpr std::size_t unbounded_queue = std::numeric_limits<std::size_t>::max();

// `strand`: the executor of the task that will receive; `max_messages`: how
// many may wait at once (unbounded_queue for no limit).
struct QueuePair;
QueuePair make_message_queue(boost::asio::any_io_executor strand, std::size_t max_messages);

class QueueSender {
public:
    QueueSender() = default;
    // Fails with `closed` once the receiver is gone, `full` when the queue
    // holds its limit of messages.
    PutResult put(OutgoingMessage message) const;
    bool is_closed() const;
    // Whether both are sending sides of one queue.
    bool same_queue(const QueueSender& other) const;
    explicit operator bool() const { return side_ != nullptr; }

private:
    friend QueuePair make_message_queue(boost::asio::any_io_executor, std::size_t);
    explicit QueueSender(std::shared_ptr<detail::SendSide> side) : side_(std::move(side)) {}
    std::shared_ptr<detail::SendSide> side_;
};

class QueueReceiver {
public:
    QueueReceiver() = default;
    QueueReceiver(QueueReceiver&&) noexcept = default;
    QueueReceiver& operator=(QueueReceiver&&) noexcept;
    QueueReceiver(const QueueReceiver&) = delete;
    QueueReceiver& operator=(const QueueReceiver&) = delete;
    ~QueueReceiver();

    // The next message, waiting while the queue is empty; none once every
    // sending side is gone and nothing is left. Must be awaited on the
    // executor the queue was made with (the connection's strand).
    boost::asio::awaitable<std::optional<OutgoingMessage>> next();

private:
    friend QueuePair make_message_queue(boost::asio::any_io_executor, std::size_t);
    explicit QueueReceiver(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {}
    void release();
    std::shared_ptr<detail::QueueState> state_;
};

struct QueuePair {
    QueueSender sender;
    QueueReceiver receiver;
};

}  // namespace halvern::link
