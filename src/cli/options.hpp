// The option scanner every handler shares: names match byte for byte, a value option
// takes the next argument whatever it looks like, the last occurrence wins, a value that
// does not parse puts the option back to its default, unknown arguments are ignored.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/number_text.hpp"
#include "base/text.hpp"

namespace cli {

class OptionScanner {
public:
    explicit OptionScanner(std::span<const std::string_view> args) : args_(args) {}

    // Moves to the next unread argument; false when none is left.
    bool next() {
        index_ = next_index_;
        if (index_ >= args_.size()) return false;
        next_index_ = index_ + 1;
        return true;
    }

    std::string_view current() const { return args_[index_]; }

    // True when the current argument is this flag.
    bool flag(std::string_view name) const { return args_[index_] == name; }

    // When the current argument is this value option and a value follows, consumes and
    // returns the value. A value option that is the last argument yields nothing.
    std::optional<std::string_view> value(std::string_view name) {
        if (args_[index_] != name || index_ + 1 >= args_.size()) return std::nullopt;
        next_index_ = index_ + 2;
        return args_[index_ + 1];
    }

private:
    std::span<const std::string_view> args_;
    size_t index_ = 0;
    size_t next_index_ = 0;
};

// A decimal option value, or the default when it does not parse.
inline double decimal_or(std::string_view text, double fallback) {
    return base::parse_decimal_literal(text).value_or(fallback);
}

template <std::unsigned_integral T>
T unsigned_or(std::string_view text, T fallback) {
    return base::parse_unsigned<T>(text).value_or(fallback);
}

template <std::signed_integral T>
T signed_or(std::string_view text, T fallback) {
    return base::parse_signed<T>(text).value_or(fallback);
}

// An enumerated value: trimmed, lower-cased, matched exactly against the table's keys;
// the fallback when nothing matches.
template <typename Row>
auto choose(std::string_view text, std::span<const Row> table, decltype(Row::value) fallback) {
    const std::string key = base::normalize_choice(text);
    for (const Row& row : table)
        if (row.key == key) return row.value;
    return fallback;
}

}  // namespace cli
