// A value or the error text that stands in for it: how a device link reports failure.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace base {

template <typename T>
class Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    static Expected failure(std::string error) { return Expected(std::move(error), 0); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    // Empty when a value is held.
    const std::string& error() const { return error_; }

private:
    Expected(std::string error, int) : error_(std::move(error)) {}
    std::optional<T> value_;
    std::string error_;
};

}  // namespace base
