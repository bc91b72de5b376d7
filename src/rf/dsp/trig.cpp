/*
 * Turns integer angles into cosine and sine through a rational approximation that holds for a
 * quarter turn. The paired functions wrap the angle into one turn, then take the sine as the
 * cosine a quarter turn earlier, while the folding by quadrant supplies the sign. Division
 * truncates, so results between the exact quarter-turn points lean slightly toward zero.
 */
#include "rf/dsp/trig.hpp"

#include <algorithm>

namespace rf {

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
    // For angles in range x is 0..900 here, and the quotient falls from 1000 to 0.
    int64_t d = (3'240'000 - 4 * x * x) * 1000 / (x * x + 3'240'000);
    d = std::clamp<int64_t>(d, 0, 1000);
    return sign * static_cast<int32_t>(d);
}

CosSinMilli sincos_decideg(int32_t a) {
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
    // For a/b = 1/3 the angle is 120000: the cosine is -q(60000) = -8192 and the sine q(30000) =
    // 14169.
    const int64_t c = cosine(angle);
    const int64_t s = angle >= 90000 ? cosine(angle - 90000) : cosine(angle + 270000);
    return {c, s};
}

}  // namespace rf
