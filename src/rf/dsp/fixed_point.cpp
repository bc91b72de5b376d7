#include "rf/dsp/fixed_point.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace rf {
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

int bit_length(u128 v) {
    const uint64_t hi = static_cast<uint64_t>(v >> 64);
    if (hi != 0) return 128 - std::countl_zero(hi);
    return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

constexpr uint64_t kSaturatedLinear = std::numeric_limits<uint64_t>::max() / 1000;

// v * num / 1000, or the saturation value when v * num does not fit in 64 bits.
uint64_t scale_step(uint64_t v, uint64_t num) {
    const u128 p = static_cast<u128>(v) * num;
    if (p > std::numeric_limits<uint64_t>::max()) return kSaturatedLinear;
    return static_cast<uint64_t>(p) / 1000;
}

}  // namespace

uint64_t isqrt_u64(uint64_t a) {
    if (a == 0) return 0;
    // Newton's iteration from any start at or above the root falls monotonically to the
    // floor root. 2^ceil(bits/2) is such a start and saves the halving steps that
    // (a + 1) / 2 needs: the per-sample callers (AM envelopes) feel them.
    const int bits = 64 - std::countl_zero(a);
    uint64_t x = uint64_t{1} << ((bits + 1) / 2);
    for (;;) {
        const uint64_t y = (x + a / x) / 2;
        if (y >= x) return x;
        x = y;
    }
}

int32_t log10_ratio_cdb(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return -6000;
    const u128 n = static_cast<u128>(a) << 32;
    if (n < b) return -6000;
    const u128 q = n / b;
    const int f = bit_length(q) - 33;
    const u128 m128 = f >= 0 ? q >> f : q << -f;
    const int64_t m = static_cast<int64_t>(m128);
    constexpr int64_t two32 = int64_t{1} << 32;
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
    int64_t b = x_cdb < 0 ? -static_cast<int64_t>(x_cdb) : 0;
    b = std::min<int64_t>(b, 6000);
    constexpr int64_t one = int64_t{1} << 24;
    const int64_t c = b * 19315 / 16;
    const int64_t c3 = ((c * c) >> 24) * c >> 24;
    const int64_t c4 = (c3 * c) >> 24;
    int64_t e = one - c + ((c * c) >> 25) - ((c3 * 2863311531LL) >> 34) + ((c4 * 2863311531LL) >> 36);
    e = std::min(e, one);
    for (int k = 0; k < 4; ++k) e = (e * e) >> 24;
    return static_cast<uint32_t>((e * 1000) >> 24);
}

uint64_t db_x10_to_linear_x1000(uint32_t a) {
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

}  // namespace rf
