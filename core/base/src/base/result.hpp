// Errors as values: a Result holds either the value or the error (by default, its text).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace halvern {

// Carries an outcome as a return value, so callers test it instead of catching exceptions. fail
// wraps an error in a Failure, which converts to a Result of whatever value type the function
// returns; failure() unwraps one Result's error for the next. Test ok() before taking a side: the
// general form throws std::bad_variant_access on the wrong one, while the void form does not
// check.
template <class E>
struct Failure {
    E error;
};

// Builds the error side of any Result: `return fail("Invalid credentials");`.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}
// A string literal picks this overload over the template, so the error owns its text instead of
// holding a bare pointer.
inline Failure<std::string> fail(const char* text) { return {std::string(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    // The side is chosen by index because T and E may be the same type, as in Result<std::string>.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    // Takes anything T can be built from, such as a literal for a std::string; T and Result
    // themselves are left to the other constructors.
    template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                                            !std::is_same_v<std::decay_t<U>, Result>,
                                        int> = 0>
    Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
    template <class F, std::enable_if_t<std::is_constructible_v<E, F&&>, int> = 0>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    // Moving the value out does not change the side held, so ok() stays true afterwards.
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    // Passes the error on unchanged into a Result of another value type.
    Failure<E> failure() const& { return {error()}; }
    Failure<E> failure() && { return {std::move(error())}; }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F, std::enable_if_t<std::is_constructible_v<E, F&&>, int> = 0>
    Result(Failure<F> failure) : error_(E(std::move(failure.error))), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const {}

    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }
    Failure<E> failure() const& { return {error_}; }
    Failure<E> failure() && { return {std::move(error_)}; }

private:
    E error_{};
    // This flag alone decides the outcome; error_ exists on success too, so E must be default
    // constructible.
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace halvern
