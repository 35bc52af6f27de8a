#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "run/run_host.hpp"

namespace varnel {

// What a step that can stop a run gives back: its value, or the stop that ends the run. Every
// such step says so in this one way, so that a caller never has to guess whether an empty
// optional or a false means "nothing" or "stop".
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(RunStop stop) : state_(std::in_place_index<1>, std::move(stop)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }

    const RunStop& stop() const { return std::get<1>(state_); }

private:
    std::variant<T, RunStop> state_;
};

// A step with nothing to give back but whether the run goes on.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(RunStop stop) : stop_(std::move(stop)) {}

    bool ok() const { return !stop_; }
    explicit operator bool() const { return ok(); }

    const RunStop& stop() const { return *stop_; }

private:
    std::optional<RunStop> stop_;
};

}  // namespace varnel
