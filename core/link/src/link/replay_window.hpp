// The nonces of the sealed frames one session has accepted, so that a frame
// sent again (by whoever copied it off the wire) is refused: every sealed
// frame carries a fresh random nonce, and only a copy repeats one.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace halvern::link {

// How many of a session's latest nonces are remembered: a copy of a frame
// older than that many later frames is no longer recognised.
inline constexpr std::size_t replay_window_size = 4096;

class ReplayWindow {
public:
    explicit ReplayWindow(std::size_t capacity = replay_window_size) : capacity_(capacity) {}

    // Whether a frame with this nonce (hex, either case) was accepted before.
    bool seen(std::string_view iv) const;
    // Remembers an accepted frame's nonce, forgetting the oldest beyond the
    // window's size.
    void remember(std::string_view iv);

private:
    std::size_t capacity_;
    std::unordered_set<std::string> seen_;
    std::deque<std::string> order_;  // oldest first
};

}  // namespace halvern::link
