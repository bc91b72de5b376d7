// The one way a fallible function reports: a value or an error (Expected<T>), or for a
// function with no value, success or an error (Status). Both must be looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace base {

// Why a call gave no value. A refusal is a guard saying no on purpose (a protected
// band, a rollback); its text starts with the code the system prints for it.
enum class ErrorKind : uint8_t { Failed, Refused };

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failed;
};

inline Error refusal(std::string message) { return Error{std::move(message), ErrorKind::Refused}; }

template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(Error error) : error_(std::move(error)) {}
    static Expected failure(std::string error) { return Expected(Error{std::move(error)}); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    // The value, or `fallback` where the error makes no difference to the caller.
    T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
    // Empty when a value is held.
    const std::string& error() const { return error_.message; }
    bool refused() const { return !ok() && error_.kind == ErrorKind::Refused; }
    // The error, to pass on from a function of another value type.
    const Error& error_value() const { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

// Success, or the error of a function that has no value.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)), failed_(true) {}
    static Expected failure(std::string error) { return Expected(Error{std::move(error)}); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Empty on success.
    const std::string& error() const { return error_.message; }
    bool refused() const { return failed_ && error_.kind == ErrorKind::Refused; }
    const Error& error_value() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Expected<void>;

}  // namespace base
