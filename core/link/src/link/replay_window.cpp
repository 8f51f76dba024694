#include "link/replay_window.hpp"

#include <cctype>

namespace halvern::link {

namespace {

// Hex is read in either case: the same nonce may come spelt twice.
std::string folded(std::string_view iv) {
    std::string out(iv);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool ReplayWindow::seen(std::string_view iv) const { return seen_.count(folded(iv)) != 0; }

void ReplayWindow::remember(std::string_view iv) {
    std::string key = folded(iv);
    if (!seen_.insert(key).second) return;
    order_.push_back(std::move(key));
    while (order_.size() > capacity_) {
        seen_.erase(order_.front());
        order_.pop_front();
    }
}

}  // namespace halvern::link
