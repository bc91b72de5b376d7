// Number text: parsing option values by their exact grammar, and printing decimals.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Decimal floating-point literal: optional sign, digits with an optional fraction
// ("915", "915.0", ".5", "5."), optional exponent ("1e3", "2E-4"), or the words
// "inf", "infinity" and "nan" in any case. No white space, no separators, no hex.
// The value is the correctly rounded double.
std::optional<double> parse_decimal_literal(std::string_view text);

// Unsigned decimal integer: optional "+", then one or more digits; above max fails.
std::optional<uint64_t> parse_unsigned_literal(std::string_view text, uint64_t max);
// Signed decimal integer: optional "+" or "-", then one or more digits; outside [min, max] fails.
std::optional<int64_t> parse_signed_literal(std::string_view text, int64_t min, int64_t max);

template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view text) {
    const auto v = parse_unsigned_literal(text, std::numeric_limits<T>::max());
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
}

template <std::signed_integral T>
std::optional<T> parse_signed(std::string_view text) {
    const auto v = parse_signed_literal(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
}

// Saturating conversion of a double to an integer type: NaN gives 0, values below the
// range its minimum, above it its maximum, fractions truncated toward zero.
template <std::integral T>
constexpr T saturate_cast(double v) {
    if (std::isnan(v)) return 0;
    // The bounds as doubles: min is exact (a power of two or 0); for max, 2^bits is the
    // first double past the range.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi_excl = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi_excl) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// The same for single precision (the renderer's conversions).
template <std::integral T>
constexpr T saturate_cast(float v) {
    return saturate_cast<T>(static_cast<double>(v));
}

// Signed fixed-point value printed as integer part, point and `decimals` digits; the
// sign stands in front also between -1 and 0 (-5 with 1 decimal prints "-0.5").
std::string format_fixed(int64_t scaled, int decimals);

// The exact binary value rounded to `decimals` places, ties to even ("{:.2f}").
std::string format_decimals(double v, int decimals);

// The shortest text that reads back to the same double (0.5 -> "0.5", 0.0 -> "0").
std::string format_shortest(double v);


// Trimmed decimal with an optional sign, times 1000; at most three fraction digits are
// read, the rest ignored. Values whose product leaves the signed 64-bit range fail.
std::optional<int64_t> parse_decimal_milli(std::string_view text);

// Value*1000 as text with two truncated decimals ("-0.50").
std::string format_milli_2dp(int64_t v_milli);

// Appends the leading ASCII digits of chars to out.
void push_leading_digits(std::string& out, std::string_view chars);

}  // namespace base
