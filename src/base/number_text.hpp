// Number text: parsing option values by their exact grammar, and printing decimals.
#pragma once

#include <array>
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

// parse_decimal_milli's reading with a 128-bit result, outside the signed 64-bit range
// when the text does not parse. A 128-bit value comes back in registers, where GCC hands
// an optional back through memory at a cost that a loop over millions of numbers notices.
__int128 parse_decimal_milli_wide(std::string_view text);

// Trimmed decimal with an optional sign, times 1000; at most three fraction digits are
// read, the rest ignored. Values whose product leaves the signed 64-bit range fail.
inline std::optional<int64_t> parse_decimal_milli(std::string_view text) {
    const __int128 value = parse_decimal_milli_wide(text);
    if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max()) return std::nullopt;
    return static_cast<int64_t>(value);
}

// The most bytes a shortened decimal token takes: two signs, 19 integer digits, the point
// and three fraction digits.
constexpr size_t SHORT_DECIMAL_MILLI_BYTES = 25;

struct ShortDecimalMilli {
    std::array<char, SHORT_DECIMAL_MILLI_BYTES> bytes{};
    size_t size = 0;
    std::string_view text() const { return {bytes.data(), size}; }
};

// A short text that parse_decimal_milli reads exactly as it reads `prefix`, whatever text
// without white space follows both, so that a stream can hold a token of any length in a
// few bytes. `prefix` is the start of a token (it holds no white space). Kept: the sign
// characters, the integer digits without their leading zeros (one 0 for zeros alone), the
// point and the first three fraction characters. Dropped: the leading zeros, and every
// fraction character after the third, which the parse never reads (a second point fails
// the parse wherever it stands, so a dropped part holds none). A prefix that no
// continuation can make parse (a character other than a digit where only a digit may
// stand, a second point, more than 19 significant integer digits, a bare sign before the
// point) becomes "x", which no continuation makes parse either.
ShortDecimalMilli shorten_decimal_milli_prefix(std::string_view prefix);

// Value*1000 as text with two truncated decimals ("-0.50").
std::string format_milli_2dp(int64_t v_milli);

// Appends the leading ASCII digits of chars to out.
void push_leading_digits(std::string& out, std::string_view chars);

}  // namespace base
