#include "base/number_text.hpp"

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "base/text.hpp"

namespace base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignore_case(std::string_view a, std::string_view b) { return to_lower_ascii(a) == b; }

// For a literal whose value lies outside the double range: true when it is too large,
// false when too small. The decimal exponent of its leading non-zero digit decides; the
// sign of the written exponent alone does not ("1000...0e-1" with 400 zeros is huge).
bool magnitude_overflows(std::string_view body) {
    const size_t e = body.find_first_of("eE");
    const std::string_view mantissa = body.substr(0, e);
    // The written exponent; once past any double's range its further digits change nothing.
    constexpr int64_t kCap = 1'000'000'000'000'000;
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = body.substr(e + 1);
        const bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
        for (char c : digits)
            if (exponent < kCap) exponent = exponent * 10 + (c - '0');
        if (negative) exponent = -exponent;
    }
    const size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
    int64_t lead = 0;  // decimal exponent of the leading non-zero digit
    if (const size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
        lead = static_cast<int64_t>(whole.size() - first) - 1;
    } else {
        const size_t zeros = fraction.find_first_not_of('0');  // a non-zero digit exists: the value is out of range
        lead = -static_cast<int64_t>(zeros) - 1;
    }
    return lead + exponent >= 0;
}

}  // namespace

std::optional<double> parse_decimal_literal(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ignore_case(body, "inf") || equals_ignore_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ignore_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

    size_t i = 0;
    size_t mantissa_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;

    // The grammar is checked; from_chars gives the correctly rounded value (it accepts
    // the same forms without the leading sign).
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Overflow goes to infinity, underflow to zero, as a correctly rounded parse would.
        value = magnitude_overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

namespace {

// One or more digits, nothing else, at most max.
std::optional<uint64_t> parse_digits(std::string_view text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (value > max / 10 || value * 10 > max - d) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

std::optional<uint64_t> parse_unsigned_literal(std::string_view text, uint64_t max) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    return parse_digits(text, max);
}

std::optional<int64_t> parse_signed_literal(std::string_view text, int64_t min, int64_t max) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (!negative) {
        if (max < 0) return std::nullopt;
        const auto m = parse_digits(text, static_cast<uint64_t>(max));
        if (!m) return std::nullopt;
        return static_cast<int64_t>(*m);
    }
    // Magnitude allowed below zero: |min|, computed without overflow; 0 when min >= 0.
    const uint64_t limit = min >= 0 ? 0 : static_cast<uint64_t>(-(min + 1)) + 1;
    const auto m = parse_digits(text, limit);
    if (!m) return std::nullopt;
    const int64_t value = static_cast<int64_t>(0 - *m);  // two's complement, exact also for INT64_MIN
    if (value > max) return std::nullopt;
    return value;
}

std::string format_fixed(int64_t scaled, int decimals) {
    const bool negative = scaled < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    if (decimals <= 0) return fmt::format("{}{}", negative ? "-" : "", magnitude);
    uint64_t divisor = 1;
    for (int k = 0; k < decimals; ++k) divisor *= 10;
    return fmt::format("{}{}.{:0{}}", negative ? "-" : "", magnitude / divisor, magnitude % divisor, decimals);
}

std::string format_decimals(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

std::string format_shortest(double v) { return fmt::format("{}", v); }

namespace {

// Trimmed of Unicode white space; a text that begins and ends with ASCII that is no white
// space (every number token does) has none to trim.
std::string_view trimmed(std::string_view text) {
    const auto plain = [](char c) {
        const auto b = static_cast<uint8_t>(c);
        return b < 0x80 && b != ' ' && (b < 0x09 || b > 0x0D);
    };
    if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
    return trim_unicode(text);
}

// Outside the signed 64-bit range: no number.
constexpr __int128 kNoDecimal = static_cast<__int128>(1) << 100;

}  // namespace

// One pass over the text: the sign that is remembered, the integer part up to the first
// point (its own optional sign, then digits, within the signed 64-bit range), and the
// fraction part, of which three characters are read but every one is looked at for a
// second point.
__int128 parse_decimal_milli_wide(std::string_view text) {
    std::string_view t = trimmed(text);
    if (t.empty()) return kNoDecimal;
    const char first = t[0];
    if (first == '+' || first == '-') t.remove_prefix(1);
    const size_t n = t.size();
    size_t i = 0;
    int64_t integer = 0;
    if (i < n && t[i] != '.') {
        const bool negative = t[i] == '-';
        if (t[i] == '+' || t[i] == '-') ++i;
        // The magnitude a signed 64-bit integer of this sign can hold.
        const uint64_t max = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        const size_t digits_begin = i;
        while (i < n && is_digit(t[i])) ++i;
        if (i < n && t[i] != '.') return kNoDecimal;
        const std::optional<uint64_t> magnitude = parse_digits(t.substr(digits_begin, i - digits_begin), max);
        if (!magnitude) return kNoDecimal;
        integer = static_cast<int64_t>(negative ? 0 - *magnitude
                                                : *magnitude);  // two's complement, exact for INT64_MIN
    }
    int64_t fraction = 0;
    if (i < n) {
        int64_t weight = 100;
        for (size_t k = 0; ++i < n; ++k) {
            if (t[i] == '.') return kNoDecimal;
            if (k >= 3) continue;
            if (!is_digit(t[i])) return kNoDecimal;
            fraction += (t[i] - '0') * weight;
            weight /= 10;
        }
    }
    const __int128 value = static_cast<__int128>(integer) * 1000 + fraction;
    return first == '-' ? -value : value;
}

ShortDecimalMilli shorten_decimal_milli_prefix(std::string_view prefix) {
    ShortDecimalMilli out;
    const auto put = [&out](char c) { out.bytes[out.size++] = c; };
    const auto cannot_parse = [] {
        ShortDecimalMilli never;
        never.bytes[0] = 'x';
        never.size = 1;
        return never;
    };
    const size_t n = prefix.size();
    size_t i = 0;
    // The sign the parse removes first; after it, the integer part's own sign.
    if (i < n && (prefix[i] == '+' || prefix[i] == '-')) put(prefix[i++]);
    bool integer_sign = false;
    if (i < n && (prefix[i] == '+' || prefix[i] == '-')) {
        put(prefix[i++]);
        integer_sign = true;
    }
    // 20 significant digits make at least 10^19, past any signed 64-bit integer.
    std::array<char, 19> significant{};
    size_t significant_count = 0;
    bool any_digit = false;
    for (; i < n && is_digit(prefix[i]); ++i) {
        any_digit = true;
        if (significant_count == 0 && prefix[i] == '0') continue;
        if (significant_count == significant.size()) return cannot_parse();
        significant[significant_count++] = prefix[i];
    }
    if (any_digit && significant_count == 0) put('0');
    for (size_t k = 0; k < significant_count; ++k) put(significant[k]);
    if (i == n) return out;
    if (prefix[i] != '.' || (integer_sign && !any_digit)) return cannot_parse();
    put('.');
    for (size_t k = 0; ++i < n; ++k) {
        if (prefix[i] == '.') return cannot_parse();
        if (k >= 3) continue;
        if (!is_digit(prefix[i])) return cannot_parse();
        put(prefix[i]);
    }
    return out;
}

std::string format_milli_2dp(int64_t v) {
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const uint64_t hundredths = (magnitude % 1000) * 6554 / 65536;
    std::string out = v < 0 ? "-" : "";
    out += std::to_string(magnitude / 1000);
    out += '.';
    out += static_cast<char>('0' + hundredths / 10);
    out += static_cast<char>('0' + hundredths % 10);
    return out;
}

void push_leading_digits(std::string& out, std::string_view chars) {
    for (char c : chars) {
        if (c < '0' || c > '9') return;
        out.push_back(c);
    }
}

}  // namespace base
