/*
 * Clamps the Doppler, computes an SINR for OTFS and for OFDM from closed formulas, and draws an
 * 8x8 channel grid from the same clamped value. The grid illustrates the channel and does not feed
 * the SINR figures. The receipt is hashed from the finished report fields, so they have to be set
 * before it.
 */
#include "rf/engines/otfs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/number_text.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"

namespace rf {

namespace {

constexpr int64_t kMaxDopplerHz = 60000;
constexpr int64_t kOtfsPeriodHz = 3750;  // the Doppler grid spacing: multiples align with a bin
constexpr int32_t kTaps = 4;

// OFDM SINR term under Doppler; below 524 Hz (as given, before clamping) the carriers stay
// orthogonal enough that the fixed 12.6 dB holds.
int32_t ofdm_interference_term(int32_t given_hz, int64_t d) {
    // Negative inputs end here too. 524 Hz is where the integer penalty below first reaches 1 (524
    // * 524 * 820 / 225000000 = 1.0007).
    if (given_hz < 524) return 126;
    const uint64_t snr = db_x10_to_linear_x1000(150);
    // Grows with the square of the Doppler: 820 at 15000 Hz, held at 2500 from about 26.2 kHz.
    const uint64_t pen = std::min<uint64_t>(static_cast<uint64_t>(d * d) * 820 / 225'000'000, 2500);
    const uint64_t num = std::max<uint64_t>(snr / 10, 10);
    // The added 100 keeps the denominator above zero and limits the ratio when the penalty is
    // small.
    const uint64_t den = pen * (snr / 10) / 1000 + 100;
    const int32_t x = log10_ratio_cdb(num, den) / 10;
    return std::min(x, 150) - 24;
}

// Takes tenths of a decibel and falls in steps: 260 at 0, 93 at 49, 90 at 50, 21 at 119, 5 at 120.
uint16_t ofdm_ber_pct_x10(int32_t c) {
    if (c <= 0) return 260;
    if (c < 50) return static_cast<uint16_t>(240 - 3 * c);
    if (c < 120) return static_cast<uint16_t>(140 - c);
    return static_cast<uint16_t>(std::max(5 - (c - 120) / 30, 1));
}

// Four paths k = 0..3 at delay 2k and Doppler bin l + k, each spreading over its
// neighbours with a cosine taper.
std::vector<int32_t> delay_doppler_grid(int64_t d) {
    // One Doppler bin per 5000 Hz: 12000 Hz gives l = 2 and paths in bins 2 to 5. From l = 5 on,
    // the modulo below wraps later paths to bin 0.
    const int64_t l = std::min<int64_t>(d / 5000, 7);
    std::vector<int32_t> grid(64);
    for (int64_t m = 0; m < 8; ++m) {
        for (int64_t o = 0; o < 8; ++o) {
            int64_t sum = 0;
            for (int64_t k = 0; k < kTaps; ++k) {
                const int64_t w = 1000 - 140 * k;
                // Distance in delay steps plus Doppler steps; a path adds its full weight only in
                // its own cell.
                const int64_t t = std::abs(m - 2 * k) + std::abs((l + k) % 8 - o);
                if (t == 0) {
                    sum += w;
                } else {
                    const int64_t cosine = std::abs(sincos_q14(t, 16).cos_q14);
                    // The product is formed before the shift, which removes the Q14 scale of the
                    // cosine.
                    sum += (w / (3 * t + 1)) * cosine >> 14;
                }
            }
            grid[static_cast<size_t>(8 * m + o)] = static_cast<int32_t>(std::clamp<int64_t>(sum, 12, 1000));
        }
    }
    return grid;
}

}  // namespace

std::string otfs_machine_line(const OtfsReport& report) {
    return fmt::format("otfs|{}|{}|{}|{}", report.doppler_hz, report.taps, report.otfs_sinr_db_x10,
                       report.ofdm_sinr_db_x10);
}

OtfsReport run_otfs_dd(int32_t doppler_hz) {
    OtfsReport report;
    const int64_t d = std::clamp<int64_t>(doppler_hz, 0, kMaxDopplerHz);
    report.doppler_hz = static_cast<uint32_t>(d);

    const int32_t c = ofdm_interference_term(doppler_hz, d);
    // The report stops at -4.0 dB, but the error rate below receives the unlimited c; both give
    // 260 there.
    report.ofdm_sinr_db_x10 = std::max(c, -40);

    const int64_t r = d % kOtfsPeriodHz;
    // Distance to the nearest multiple of 3750 Hz, at most 1875. For 5000 Hz it is 1250, costing
    // 12 * 1250 / 3750 = 4, so the SINR is 16.1 dB.
    const int64_t m = std::min(r, kOtfsPeriodHz - r);
    report.otfs_sinr_db_x10 = static_cast<int32_t>(165 - 12 * m / kOtfsPeriodHz);
    report.gain_db_x10 = report.otfs_sinr_db_x10 - report.ofdm_sinr_db_x10;
    report.ofdm_ber_pct_x10 = ofdm_ber_pct_x10(c);
    report.grid = delay_doppler_grid(d);

    report.blake3_receipt = base::blake3_hex(otfs_machine_line(report));
    // The plus sign can be fixed text: OTFS stays at 159 or more and OFDM at 126 or less, so the
    // gain is at least 3.3 dB.
    report.summary = fmt::format(
        "OTFS 8x8 @ {} Hz ({} taps): SINR {}.{} dB vs OFDM {} dB ({}{} dB gain) \u00b7 BER {}.{:01}% vs {}.{:01}%",
        report.doppler_hz, report.taps, report.otfs_sinr_db_x10 / 10, report.otfs_sinr_db_x10 % 10,
        base::format_fixed(report.ofdm_sinr_db_x10, 1), "+", base::format_fixed(report.gain_db_x10, 1),
        report.otfs_ber_pct_x10 / 10, report.otfs_ber_pct_x10 % 10, report.ofdm_ber_pct_x10 / 10,
        report.ofdm_ber_pct_x10 % 10);
    return report;
}

}  // namespace rf
