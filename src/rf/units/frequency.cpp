/*
 * Reads a frequency written as text into whole Hz without floating point, and converts MHz to kHz.
 * The parser peels off wrapping characters and the unit, then handles the integer and fractional
 * digits separately and scales each by the unit. Malformed text gives no value, while a number too
 * large for 64 bits gives the largest one.
 */
#include "rf/units/frequency.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "base/number_text.hpp"
#include "base/text.hpp"

namespace rf {

using u128 = unsigned __int128;

std::optional<uint64_t> parse_frequency_hz(std::string_view text) {
    std::string_view t = base::trim_unicode(text);
    const auto is_wrap = [](char c) { return c == '(' || c == ')' || c == ','; };
    while (!t.empty() && is_wrap(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_wrap(t.back())) t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    const std::string lower = base::to_lower_ascii(t);
    // This view and the pieces split from it point into the lower-cased copy, which has to outlive
    // them.
    std::string_view s = lower;
    uint64_t multiplier = 1;
    // The longer units are tested first, because each of them also ends in "hz".
    if (s.size() > 2 && s.ends_with("ghz")) {
        multiplier = 1'000'000'000;
        s.remove_suffix(3);
    } else if (s.size() > 2 && s.ends_with("mhz")) {
        multiplier = 1'000'000;
        s.remove_suffix(3);
    } else if (s.size() > 2 && s.ends_with("khz")) {
        multiplier = 1'000;
        s.remove_suffix(3);
    } else if (s.ends_with("hz")) {
        s.remove_suffix(2);
    }
    s = base::trim_unicode(s);
    if (s.empty()) return std::nullopt;
    // Signs, exponents and inner commas are rejected here, so the digit loops below meet only
    // digits once underscores are stripped.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '_')) return std::nullopt;
    const auto pieces = base::split_keep_empty(s, '.');
    const auto strip = [](std::string_view p) {
        std::string out;
        for (char c : p)
            if (c != '_') out.push_back(c);
        return out;
    };
    const std::string integer = strip(pieces[0]);
    if (integer.empty()) return std::nullopt;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const auto saturate = [](u128 v) { return v > kMax ? kMax : static_cast<uint64_t>(v); };
    u128 whole = 0;
    // Stopping at one above the 64-bit maximum keeps the product within 128 bits, yet still marks
    // the number as too large.
    for (char c : integer) whole = std::min<u128>(whole * 10 + static_cast<unsigned>(c - '0'), u128{kMax} + 1);
    uint64_t value = saturate(whole * multiplier);
    if (pieces.size() >= 2) {
        const std::string fraction = strip(pieces[1]).substr(0, 6);
        if (!fraction.empty()) {
            uint64_t f = 0;
            uint64_t scale = 1;
            for (char c : fraction) f = f * 10 + static_cast<unsigned>(c - '0'), scale *= 10;
            // For "433.92 MHz" this adds 92 * 1000000 / 100 = 920000 to 433000000. Parts below 1
            // Hz are cut off.
            value = saturate(static_cast<u128>(value) + static_cast<u128>(f) * multiplier / scale);
        }
    }
    return value;
}

uint64_t mhz_to_khz(double freq_mhz) { return base::saturate_cast<uint64_t>(freq_mhz * 1000.0); }

}  // namespace rf
