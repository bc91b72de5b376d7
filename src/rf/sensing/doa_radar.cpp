/*
 * Simulates an evenly spaced ring of elements and scans it in 36 directions. For each direction
 * the phase left between source and scan direction is added up over the elements as a vector, and
 * its power against full coherence becomes a level. The strongest level gives the estimate, and
 * the strongest one well away from it gives the sidelobe ratio.
 */
#include "rf/sensing/doa_radar.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"

namespace rf {
namespace {

constexpr int32_t kPbrDelayUs = 79;

}  // namespace

DoaRadarReport run_doa_radar(int16_t azimuth_deg, uint8_t elements, int16_t velocity_mps) {
    DoaRadarReport r;
    const int32_t n = std::clamp<int32_t>(elements, 3, 8);
    r.elements = static_cast<uint8_t>(n);
    r.velocity_mps = std::clamp<int32_t>(velocity_mps, -120, 120);
    r.azimuth_deg = azimuth_deg % 360;
    // The remainder keeps the sign of the dividend, so -30 stays -30 and becomes 330 here.
    if (r.azimuth_deg < 0) r.azimuth_deg += 360;

    for (int32_t d = 0; d < 36; ++d) {
        int64_t f = 0;
        int64_t g = 0;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t h = 3600 * k / n;  // element angle, deci-degrees
            const int32_t c1 = sincos_decideg(10 * r.azimuth_deg - h).cos_milli;
            const int32_t c2 = sincos_decideg(100 * d - h).cos_milli;
            // When the scan direction equals the azimuth, both cosines cancel and the elements add
            // in phase; the widest difference, 2000, gives 2720 deci-degrees.
            const int32_t phase = (c1 - c2) * 136 / 100;
            const CosSinMilli cs = sincos_decideg(phase);
            f += cs.cos_milli;
            g += cs.sin_milli;
        }
        uint64_t power = static_cast<uint64_t>(f * f + g * g);
        // Full cancellation would otherwise pass a zero power to the logarithm.
        if (power == 0) power = 1;
        const auto full = static_cast<uint64_t>(n) * 1000;
        r.level_db_x10[d] = std::clamp(log10_ratio_cdb(power, full * full) / 10, -258, 262) + 18;
    }

    int32_t best_dir = 0;
    // The strict comparison leaves a tie with the lowest direction.
    for (int32_t d = 1; d < 36; ++d)
        if (r.level_db_x10[d] > r.level_db_x10[best_dir]) best_dir = d;
    r.estimate_deg = 10 * best_dir;
    const int32_t best = r.level_db_x10[best_dir];

    int32_t side = -300;
    bool any_side = false;
    for (int32_t d = 0; d < 36; ++d) {
        const int32_t gap = std::abs(10 * d - r.estimate_deg);
        // The gap is measured around the circle: 350 against 10 is 20 degrees, so it still belongs
        // to the main lobe.
        if (std::min(gap, 360 - gap) < 30) continue;
        side = any_side ? std::max(side, r.level_db_x10[d]) : r.level_db_x10[d];
        any_side = true;
    }
    r.psl_db_x10 = std::max(best - side, 35);
    r.doppler_hz = 2 * r.velocity_mps / 3;

    r.line = fmt::format("{}-Ch Coherent DoA est={} deg (true={} deg, PSL={}.{} dB) · PBR delay={} us · Doppler={} Hz",
                         n, r.estimate_deg, r.azimuth_deg, r.psl_db_x10 / 10, r.psl_db_x10 % 10, kPbrDelayUs,
                         r.doppler_hz);
    return r;
}

}  // namespace rf
