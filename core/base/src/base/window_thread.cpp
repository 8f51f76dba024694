/*
 * Remembers one thread's id and compares the calling thread with it.
 */
#include "base/window_thread.hpp"

#include <atomic>
#include <thread>

namespace halvern {

namespace {

std::atomic<bool> marked{false};
std::thread::id window_thread;

}  // namespace

void mark_window_thread() {
    window_thread = std::this_thread::get_id();
    // Stored after the id: a thread that sees the flag through the acquire load also sees the id.
    marked.store(true, std::memory_order_release);
}

bool on_window_thread() {
    return marked.load(std::memory_order_acquire) && window_thread == std::this_thread::get_id();
}

}  // namespace halvern
