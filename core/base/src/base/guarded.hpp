// A value behind a mutual-exclusion lock that is poisoned when a holder fails
// (throws) while holding it; every later lock attempt then fails.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace halvern {

inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!owner_) return;
            // Leaving through an exception that began while we held the lock.
            if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
            owner_->mutex_.unlock();
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        // Marks the lock poisoned explicitly (a holder that failed without throwing).
        void poison() { owner_->poisoned_ = true; }

    private:
        friend class Guarded;
        explicit Guard(Guarded* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        int exceptions_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    Result<Guard> lock() {
        mutex_.lock();
        if (poisoned_) {
            mutex_.unlock();
            return fail(poisoned_lock_text);
        }
        return Guard(this);
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace halvern
