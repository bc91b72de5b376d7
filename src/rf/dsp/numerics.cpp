/*
 * Computes with scaled integers in place of floating point: levels pass between ratios and
 * decibels, angles become cosine and sine, and decimal text becomes thousandths or hertz. The
 * angle functions wrap into one turn, then fold into a quarter turn where a single rational
 * formula holds. Several products are widened to 128 bits so that overflow can be seen and then
 * saturated or rejected. No state is kept between calls, so they may come in any order.
 */
#include "rf/dsp/numerics.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "base/number_text.hpp"
#include "base/text.hpp"

namespace rf {
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// Works on 64-bit halves. countl_zero of 0 is 64, so zero has length 0, and 2^32 has length 33.
int bit_length(u128 v) {
    const uint64_t hi = static_cast<uint64_t>(v >> 64);
    if (hi != 0) return 128 - std::countl_zero(hi);
    return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

// The largest value scale_step can return. Multiplied by any factor above 1000 it overflows 64
// bits again, so a saturated level stays saturated.
constexpr uint64_t kSaturatedLinear = std::numeric_limits<uint64_t>::max() / 1000;

// v * num / 1000, or the saturation value when v * num does not fit in 64 bits.
uint64_t scale_step(uint64_t v, uint64_t num) {
    const u128 p = static_cast<u128>(v) * num;
    if (p > std::numeric_limits<uint64_t>::max()) return kSaturatedLinear;
    return static_cast<uint64_t>(p) / 1000;
}

}  // namespace

uint64_t isqrt_u64(uint64_t a) {
    // Zero must leave early: the iteration would reach x = 0 and divide by it.
    if (a == 0) return 0;
    // Newton's iteration from any start at or above the root falls monotonically to the
    // floor root. 2^ceil(bits/2) is such a start and saves the halving steps that
    // (a + 1) / 2 needs: the per-sample callers (AM envelopes) feel them.
    const int bits = 64 - std::countl_zero(a);
    uint64_t x = uint64_t{1} << ((bits + 1) / 2);
    // For a = 10 the values run 4, 3, 3 and the result is 3. The test is >= because the next value
    // can step back up: a = 3 goes 2, 1, 2 and must return 1.
    for (;;) {
        const uint64_t y = (x + a / x) / 2;
        if (y >= x) return x;
        x = y;
    }
}

int32_t log10_ratio_cdb(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return -6000;
    const u128 n = static_cast<u128>(a) << 32;
    // A smaller ratio would make the Q32 quotient 0, leaving no leading bit to normalise on.
    if (n < b) return -6000;
    const u128 q = n / b;
    // Splits the ratio into 2^f * m, with m in [1, 2) held in Q32. For 3/1, f is 1 and m is 1.5.
    const int f = bit_length(q) - 33;
    const u128 m128 = f >= 0 ? q >> f : q << -f;
    const int64_t m = static_cast<int64_t>(m128);
    constexpr int64_t two32 = int64_t{1} << 32;
    // With s = (m - 1) / (m + 1) in Q24, ln m is close to 2s + 2s^3/3. The factor 434 turns that
    // into cdB, and each power of two adds 301.03. For 3/1, s = 0.2 gives 175 + 301 = 476,
    // truncated to 470.
    const int64_t s = static_cast<int64_t>((static_cast<i128>(m - two32) << 24) / (m + two32));
    const int64_t t = (s * s) >> 24;
    const int64_t u = ((s * t) >> 23) & ~int64_t{1};
    const int64_t v = u / 3;
    const int64_t ln = 2 * s + v;
    const int64_t l = (ln * 434) >> 24;
    const int64_t g = static_cast<int64_t>(f) * 30103 / 100;
    const int64_t total = l + g;
    return static_cast<int32_t>(total / 10 * 10);
}

uint32_t db_to_amplitude_milli(int32_t x_cdb) {
    // Widening before the negation lets INT32_MIN through. The cap that follows keeps c at or
    // below about 0.43, where the short series for e^-c is still accurate.
    int64_t b = x_cdb < 0 ? -static_cast<int64_t>(x_cdb) : 0;
    b = std::min<int64_t>(b, 6000);
    constexpr int64_t one = int64_t{1} << 24;
    // c is the exponent in Q24 divided by 16, which the four squarings below undo. The products
    // with 2863311531 divide by 6 and 24. For -600 cdB, c is about 0.043 and the result is 501.
    const int64_t c = b * 19315 / 16;
    const int64_t c3 = ((c * c) >> 24) * c >> 24;
    const int64_t c4 = (c3 * c) >> 24;
    int64_t e = one - c + ((c * c) >> 25) - ((c3 * 2863311531LL) >> 34) + ((c4 * 2863311531LL) >> 36);
    e = std::min(e, one);
    for (int k = 0; k < 4; ++k) e = (e * e) >> 24;
    return static_cast<uint32_t>((e * 1000) >> 24);
}

// Mirrors the angle into x of 0..900 and keeps the quadrant's sign apart. 1200 becomes x = 600
// with a minus sign, and 1800000 * 1000 / 3600000 = 500 gives -500.
int32_t cos_decideg_milli(int32_t b) {
    int32_t sign = 1;
    int64_t x = b;
    if (b <= 900) {
        x = b;
    } else if (b <= 1800) {
        sign = -1;
        x = 1800 - b;
    } else if (b <= 2700) {
        sign = -1;
        x = b - 1800;
    } else {
        x = 3600 - b;
    }
    int64_t d = (3'240'000 - 4 * x * x) * 1000 / (x * x + 3'240'000);
    d = std::clamp<int64_t>(d, 0, 1000);
    return sign * static_cast<int32_t>(d);
}

CosSinMilli sincos_decideg(int32_t a) {
    // The remainder keeps the sign of a, so a negative angle needs one more turn: -300 becomes
    // 3300, which gives (864, -500).
    int32_t r = a - 3600 * (a / 3600);
    if (r < 0) r += 3600;
    const int32_t c = cos_decideg_milli(r);
    const int32_t s = r >= 900 ? cos_decideg_milli(r - 900) : cos_decideg_milli(r + 2700);
    return {c, s};
}

CosSinQ14 sincos_q14(int64_t a, int64_t b) {
    if (b == 0) return {16384, 0};
    // a * 360000 wraps as two's complement; INT64_MIN / -1 wraps to itself.
    const int64_t scaled = static_cast<int64_t>(static_cast<uint64_t>(a) * 360000u);
    const int64_t x = (b == -1) ? static_cast<int64_t>(0 - static_cast<uint64_t>(scaled)) : scaled / b;
    int64_t angle = x - 360000 * (x / 360000);
    if (angle < 0) angle += 360000;
    // Expects y in 0..90000, in thousandths of a degree. The numerator reaches exactly 0 at 90000,
    // so the unsigned subtraction would wrap for anything larger.
    const auto q = [](int64_t y) -> int64_t {
        const uint64_t yy = static_cast<uint64_t>(y) * static_cast<uint64_t>(y);
        return static_cast<int64_t>((530'841'600'000'000ull - yy * 65536ull) / (yy + 32'400'000'000ull));
    };
    const auto cosine = [&](int64_t theta) -> int64_t {
        if (theta <= 90000) return q(theta);
        if (theta <= 180000) return -q(180000 - theta);
        if (theta <= 270000) return -q(theta - 180000);
        return q(360000 - theta);
    };
    const int64_t c = cosine(angle);
    const int64_t s = angle >= 90000 ? cosine(angle - 90000) : cosine(angle + 270000);
    return {c, s};
}

uint64_t db_x10_to_linear_x1000(uint32_t a) {
    // Climbs in steps of 3 dB, 1 dB and 0.1 dB, starting from 10 dB when the level allows. Each
    // step truncates: 140 goes 10000, 19950, 25117.
    uint64_t n = a;
    uint64_t v = 1000;
    if (a >= 100) {
        n = a - 100;
        v = 10000;
    }
    // Once saturated, every further step stays saturated: return at once rather than
    // count the remaining steps down (up to 143 million of them for the largest level).
    while (n >= 30 && v != kSaturatedLinear) v = scale_step(v, 1995), n -= 30;
    if (v == kSaturatedLinear) return v;
    while (n >= 10 && v != kSaturatedLinear) v = scale_step(v, 1259), n -= 10;
    if (v == kSaturatedLinear) return v;
    while (n > 0 && v != kSaturatedLinear) v = scale_step(v, 1023), n -= 1;
    return std::max<uint64_t>(v, 1);
}

std::optional<int64_t> parse_decimal_milli(std::string_view text) {
    std::string_view t = base::trim_unicode(text);
    if (t.empty()) return std::nullopt;
    const char first = t[0];
    if (first == '+' || first == '-') t.remove_prefix(1);
    const auto pieces = base::split_keep_empty(t, '.');
    if (pieces.size() > 2) return std::nullopt;
    int64_t integer = 0;
    // An empty integer part counts as 0, so ".5" gives 500.
    if (!pieces[0].empty()) {
        const auto v = base::parse_signed<int64_t>(pieces[0]);
        if (!v) return std::nullopt;
        integer = *v;
    }
    int64_t fraction = 0;
    if (pieces.size() == 2) {
        const std::string_view f = pieces[1].substr(0, 3);
        int64_t weight = 100;
        for (char c : f) {
            if (c < '0' || c > '9') return std::nullopt;
            fraction += (c - '0') * weight;
            weight /= 10;
        }
    }
    // The sign is applied to the joined value because the integer part of "-0.25" is 0 and cannot
    // carry it.
    i128 value = static_cast<i128>(integer) * 1000 + fraction;
    if (first == '-') value = -value;
    if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max())
        return std::nullopt;
    return static_cast<int64_t>(value);
}

std::optional<uint64_t> parse_frequency_hz(std::string_view text) {
    std::string_view t = base::trim_unicode(text);
    const auto is_wrap = [](char c) { return c == '(' || c == ')' || c == ','; };
    while (!t.empty() && is_wrap(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_wrap(t.back())) t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    const std::string lower = base::to_lower_ascii(t);
    std::string_view s = lower;
    uint64_t multiplier = 1;
    // The longer units are tested first, since they also end in "hz".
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
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '_')) return std::nullopt;
    // Underscores only group digits. Pieces after a second dot are ignored, so "1.2.3" reads as
    // 1.2.
    const auto pieces = base::split_keep_empty(s, '.');
    const auto strip = [](std::string_view p) {
        std::string out;
        for (char c : p)
            if (c != '_') out.push_back(c);
        return out;
    };
    const std::string integer = strip(pieces[0]);
    // Unlike parse_decimal_milli, this needs a digit before the dot: ".5GHz" fails.
    if (integer.empty()) return std::nullopt;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const auto saturate = [](u128 v) { return v > kMax ? kMax : static_cast<uint64_t>(v); };
    u128 whole = 0;
    // Clamping at 2^64 on each digit keeps the sum and the later product within 128 bits however
    // long the text is, and still marks the overflow for saturate.
    for (char c : integer) whole = std::min<u128>(whole * 10 + static_cast<unsigned>(c - '0'), u128{kMax} + 1);
    uint64_t value = saturate(whole * multiplier);
    if (pieces.size() >= 2) {
        const std::string fraction = strip(pieces[1]).substr(0, 6);
        if (!fraction.empty()) {
            uint64_t f = 0;
            uint64_t scale = 1;
            for (char c : fraction) f = f * 10 + static_cast<unsigned>(c - '0'), scale *= 10;
            // For "433.92 MHz" this adds 92 * 1000000 / 100 = 920000 to 433000000. Parts of a
            // hertz are dropped.
            value = saturate(static_cast<u128>(value) + static_cast<u128>(f) * multiplier / scale);
        }
    }
    return value;
}

std::string format_milli_2dp(int64_t v) {
    // Negating as unsigned also handles INT64_MIN, whose magnitude does not fit in int64_t.
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Multiplying by 6554 / 65536 equals division by 10 for remainders up to 999: 505 gives 50.
    // The sign comes from v itself, so -5 prints as "-0.00".
    const uint64_t hundredths = (magnitude % 1000) * 6554 / 65536;
    std::string out = v < 0 ? "-" : "";
    out += std::to_string(magnitude / 1000);
    out += '.';
    out += static_cast<char>('0' + hundredths / 10);
    out += static_cast<char>('0' + hundredths % 10);
    return out;
}

uint8_t gf256_mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        // The top bit must be read before the shift loses it. For 0x80 times 2 the doubling leaves
        // 0, and the reduction makes it 0x1B.
        const bool carry = a & 0x80;
        a = static_cast<uint8_t>(a << 1);
        if (carry) a ^= 0x1B;
        b >>= 1;
    }
    return product;
}

uint8_t gf256_inv(uint8_t a) {
    uint8_t result = 1;
    uint8_t base = a;
    // Nonzero elements satisfy a^255 = 1, so a^254 is the inverse. Square-and-multiply gathers it
    // from a^2, a^4 and so on up to a^128.
    for (unsigned e = 254; e != 0; e >>= 1) {
        if (e & 1) result = gf256_mul(result, base);
        base = gf256_mul(base, base);
    }
    return a == 0 ? 0 : result;
}

int64_t dot_fir4(std::span<const int64_t> window, size_t start, size_t end) {
    // k indexes taps and samples alike, so a start of 2 uses only the taps 2411 and 733 instead of
    // shifting the filter. An empty range gives 0.
    end = std::min({end, window.size(), FIR4_TAPS.size()});
    uint64_t sum = 0;  // wraps instead of overflowing on extreme samples
    for (size_t k = start; k < end; ++k)
        sum += static_cast<uint64_t>(FIR4_TAPS[k]) * static_cast<uint64_t>(window[k]);
    return static_cast<int64_t>(sum);
}

void push_leading_digits(std::string& out, std::string_view chars) {
    // Stops at the first non-digit: "12a3" appends "12". Text already in out is kept.
    for (char c : chars) {
        if (c < '0' || c > '9') return;
        out.push_back(c);
    }
}

}  // namespace rf
