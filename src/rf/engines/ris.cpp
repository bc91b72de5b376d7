/*
 * Quantises a linear phase ramp to quarter turns per column, expands it into an 8x8 state map, and
 * then sums the column contributions over a range of angles to see where the beam is strongest.
 * The reported steering angle comes from that scan of the quantised phases; the target angle is
 * only reported beside it.
 */
#include "rf/engines/ris.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"

namespace rf {
namespace {

constexpr int kElements = 256;
constexpr int kPhaseBits = 2;
constexpr int kIncidenceDeg = -20;
constexpr int kTargetDeg = 35;
constexpr int kCarrierMhz = 915;
constexpr int kColumns = 16;

int32_t mod360(int32_t v) {
    // The remainder takes the sign of v, so -41 first gives -41 and then becomes 319.
    const int32_t r = v % 360;
    return r < 0 ? r + 360 : r;
}

}  // namespace

std::array<int32_t, kColumns> ris_column_phases_deg() {
    std::array<int32_t, kColumns> phase{};
    for (int32_t i = 0; i < kColumns; ++i) {
        const int32_t progressive = (-41400 * i) / 1000;  // -41.4 degrees per column, truncated
        const int32_t w = mod360(progressive);
        // The outer mod360 is needed because rounding can reach a full turn: column 1 has 319,
        // (319 + 45) / 90 * 90 = 360, which becomes 0. Column 3 has 236 and becomes 270.
        phase[i] = mod360((w + 45) / 90 * 90);  // nearest quarter turn
    }
    return phase;
}

RisReport run_ris_steering() {
    // A square surface: one column per element of a side, clamped to 4..32 (16 for 256).
    const auto columns = std::min<uint64_t>(std::clamp<uint64_t>(isqrt_u64(kElements), 4, 32), kColumns);
    const auto phase = ris_column_phases_deg();

    RisReport report;
    for (int32_t g = 0; g < 8; ++g) {
        // Rounded down, unlike the columns: rows 0 to 3 get 0, rows 4 to 6 get 90, row 7 (196)
        // gets 180.
        const int32_t row_offset = mod360(28 * g) / 90 * 90;
        for (int j = 0; j < 8; ++j)
            report.phase_map_64[g * 8 + j] = static_cast<uint8_t>(mod360(phase[j] + row_offset) / 90);
    }

    // Scan -90..90 degrees in 5-degree steps; the beam starts at 0 degrees with power 1 and
    // moves only to a strictly stronger angle.
    int best_k = 18;
    int64_t best_power = 1;
    for (int k = 0; k <= 36; ++k) {
        const int32_t theta = 5 * k - 90;
        const int64_t s = sincos_decideg(10 * theta).sin_milli;
        // In millionths of a degree per column: a sine of 1 is half a turn. At 35 degrees, 0.574 *
        // 180 - 61.74 is about 41.6 degrees, which nearly cancels the -41.4 degree ramp, so the
        // columns add up in phase.
        const int64_t step = s * 180000 - 61740000;  // the second term is the -20 degree incidence
        int64_t sum_c = 0;
        int64_t sum_s = 0;
        for (uint64_t n = 0; n < columns; ++n) {
            // Thousandths of a degree, 360000 to the turn. The product can pass 3.6e9 in
            // magnitude, hence 64 bits.
            const int64_t argument = phase[n] * int64_t{1000} + (static_cast<int64_t>(n) * step) / 1000;
            const auto cs = sincos_q14(argument, 360000);
            sum_c += cs.cos_q14;
            sum_s += cs.sin_q14;
        }
        int64_t power = (sum_c * sum_c + sum_s * sum_s) >> 14;
        if (power < 2) power = 1;
        if (power > best_power) {
            best_power = power;
            best_k = k;
        }
    }

    report.elements = kElements;
    report.incidence_deg = kIncidenceDeg;
    report.target_deg = kTargetDeg;
    report.steer_deg = static_cast<int16_t>(5 * best_k - 90);
    report.power_mw = 8;
    report.ok = true;
    report.phase_bits = kPhaseBits;
    // The summary prints this gain from the literals 40 and 6, so change them together.
    report.nlos_gain_db_x10 = 406;

    // Includes the scanned angle, so it has to follow the scan.
    const auto machine = fmt::format("ris|{}|{}|{}|{}|{}|{}", kElements, kPhaseBits, kIncidenceDeg, kTargetDeg,
                                     kCarrierMhz, report.steer_deg);
    report.blake3_receipt = base::blake3_hex(machine);
    report.summary = fmt::format(
        "RIS {}-elem ({}-bit) @ {} MHz: Steer {}° -> {}° (target {}°) · +{}.{} dB NLOS gain · {} mW", kElements,
        kPhaseBits, kCarrierMhz, kIncidenceDeg, report.steer_deg, kTargetDeg, 40, 6, report.power_mw);
    return report;
}

}  // namespace rf
