/*
 * Holds either a result or an error, and asserts when the wrong one is read. A function returns
 * its value directly, or unexpected(e), which wraps the error in Unexpected so that the converting
 * constructor picks the failed state. Callers test hasValue() or the bool conversion before they
 * call value() or error().
 */
#pragma once

// A value or an error that the caller must look at. Small stand-in for C++23 std::expected.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovra::base {

template <typename E>
struct Unexpected {
    E error;
};

template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return {std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Expected {
  public:
    // The alternatives are named by index, so T and E may be the same type.
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <typename G>
    Expected(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool hasValue() const { return v_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        assert(hasValue());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(hasValue());
        return std::get<0>(v_);
    }
    // On a temporary the value comes out as an rvalue, so the caller can move it instead of
    // copying.
    T&& value() && {
        assert(hasValue());
        return std::get<0>(std::move(v_));
    }
    const E& error() const {
        assert(!hasValue());
        return std::get<1>(v_);
    }
    T valueOr(T fallback) const { return hasValue() ? std::get<0>(v_) : std::move(fallback); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    friend bool operator==(const Expected&, const Expected&) = default;

  private:
    std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Expected<void, E> {
  public:
    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> e) : error_(E(std::move(e.error))), failed_(true) {}

    bool hasValue() const { return !failed_; }
    explicit operator bool() const { return hasValue(); }
    const E& error() const {
        assert(failed_);
        return error_;
    }

    friend bool operator==(const Expected&, const Expected&) = default;

  private:
    // There is no variant here, so E must be default-constructible, and a success holds a default
    // E.
    E error_{};
    bool failed_ = false;
};

}  // namespace tovra::base
