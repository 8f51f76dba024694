#include "link/message_queue.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>

namespace halvern::link {

namespace detail {

// The receiver sleeps on `wake` (a timer that never expires by itself);
// senders cancel it through the receiver's strand. Since the receiver only
// checks the queue while it runs on that strand, a wake-up posted after a
// put cannot run before the receiver has gone to sleep.
struct QueueState : std::enable_shared_from_this<QueueState> {
    QueueState(boost::asio::any_io_executor strand, std::size_t max) : wake(strand), strand(std::move(strand)), max(max) {}

    void wake_receiver() {
        boost::asio::post(strand, [self = shared_from_this()] { self->wake.cancel(); });
    }

    boost::asio::steady_timer wake;
    boost::asio::any_io_executor strand;
    std::size_t max;
    std::mutex mutex;
    std::deque<OutgoingMessage> messages;
    bool receiver_gone = false;
    bool senders_gone = false;
};

// Shared by every copy of one QueueSender; the last copy's release closes
// the queue for the receiver.
struct SendSide {
    explicit SendSide(std::shared_ptr<QueueState> state) : state(std::move(state)) {}
    ~SendSide() {
        {
            std::lock_guard lock(state->mutex);
            state->senders_gone = true;
        }
        state->wake_receiver();
    }
    std::shared_ptr<QueueState> state;
};

}  // namespace detail

PutResult QueueSender::put(OutgoingMessage message) const {
    if (!side_) return PutResult::closed;
    auto& state = *side_->state;
    {
        std::lock_guard lock(state.mutex);
        if (state.receiver_gone) return PutResult::closed;
        if (state.messages.size() >= state.max) return PutResult::full;
        state.messages.push_back(std::move(message));
    }
    state.wake_receiver();
    return PutResult::queued;
}

bool QueueSender::is_closed() const {
    if (!side_) return true;
    std::lock_guard lock(side_->state->mutex);
    return side_->state->receiver_gone;
}

bool QueueSender::same_queue(const QueueSender& other) const {
    return side_ && other.side_ && side_->state == other.side_->state;
}

QueueReceiver& QueueReceiver::operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

QueueReceiver::~QueueReceiver() { release(); }

void QueueReceiver::release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->messages.clear();
}

boost::asio::awaitable<std::optional<OutgoingMessage>> QueueReceiver::next() {
    auto state = state_;
    if (!state) co_return std::nullopt;
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->messages.empty()) {
                OutgoingMessage message = std::move(state->messages.front());
                state->messages.pop_front();
                co_return message;
            }
            if (state->senders_gone) co_return std::nullopt;
        }
        state->wake.expires_at(boost::asio::steady_timer::time_point::max());
        co_await state->wake.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
}

QueuePair make_message_queue(boost::asio::any_io_executor strand, std::size_t max_messages) {
    auto state = std::make_shared<detail::QueueState>(std::move(strand), max_messages);
    return QueuePair{QueueSender(std::make_shared<detail::SendSide>(state)), QueueReceiver(state)};
}

}  // namespace halvern::link
