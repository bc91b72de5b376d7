// The one way a fallible function reports: a value or an error (Expected<T>), or for a
// function with no value, success or an error (Status). Both must be looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// Why a call gave no value. A refusal is a guard saying no on purpose (a protected
// band, a rollback); its text starts with the code the system prints for it.
enum class ErrorKind : uint8_t { Failed, Refused };

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failed;
    // The errno a failed system call gave, for a caller that decides by it; 0 otherwise.
    int system_error = 0;
};

inline Error refusal(std::string message) { return Error{std::move(message), ErrorKind::Refused}; }

// The cause with words put before its text; its kind and errno are kept.
inline Error with_words(std::string_view words, const Error& cause) {
    Error error = cause;
    error.message.insert(0, words);
    return error;
}

// Reading the value of an error, or passing on the error of a value, is a fault in the
// caller: these print what was read and what the result held, and abort. They stay out
// of line and cold, so each check in an accessor is one branch on its hot path.
[[noreturn, gnu::cold]] void abort_on_value_of_error(const Error& error);
[[noreturn, gnu::cold]] void abort_on_error_of_value();

template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(Error error) : error_(std::move(error)) {}
    static Expected failure(std::string error) { return Expected(Error{std::move(error)}); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value; on an error the program stops with the error's text (never a read of
    // a value that is not there), in every build.
    T& value() { return checked_value(); }
    const T& value() const { return checked_value(); }
    T* operator->() { return &checked_value(); }
    const T* operator->() const { return &checked_value(); }
    T& operator*() { return checked_value(); }
    const T& operator*() const { return checked_value(); }
    // The value, or `fallback` where the error makes no difference to the caller.
    T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
    // Empty when a value is held, so that a diagnostic may always print it.
    const std::string& error() const { return error_.message; }
    bool refused() const { return !ok() && error_.kind == ErrorKind::Refused; }
    // The error, to pass on from a function of another value type; a value has none to
    // pass on, and asking stops the program.
    const Error& error_value() const {
        if (ok()) [[unlikely]]
            abort_on_error_of_value();
        return error_;
    }

private:
    T& checked_value() {
        if (!value_) [[unlikely]]
            abort_on_value_of_error(error_);
        return *value_;
    }
    const T& checked_value() const {
        if (!value_) [[unlikely]]
            abort_on_value_of_error(error_);
        return *value_;
    }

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
    // The error, to pass on; success has none, and asking stops the program.
    const Error& error_value() const {
        if (!failed_) [[unlikely]]
            abort_on_error_of_value();
        return error_;
    }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Expected<void>;

}  // namespace base
