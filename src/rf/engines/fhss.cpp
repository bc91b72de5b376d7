/*
 * Generates a deterministic hop sequence, moves hops off the jammed channels and scores the
 * channels that result. Hit counts and channel use cover all hops made, while the stored list and
 * the receipt cover at most the first 64.
 */
#include "rf/engines/fhss.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/byte_order.hpp"
#include "base/digest.hpp"
#include "rf/dsp/fixed_point.hpp"

namespace rf {

namespace {

constexpr uint16_t kMaxHops = 128;
constexpr size_t kStoredHops = 64;
constexpr uint32_t kChannels = 64;
constexpr uint32_t kFirstChannelKhz = 902'200;
constexpr uint32_t kChannelSpacingKhz = 400;
constexpr uint32_t kMinChannels = 50;  // distinct hop channels the band rule asks for

// Channels 30..34 (914.2-915.8 MHz) lie under the 2 MHz jammer at 915 MHz.
constexpr bool jammed(uint32_t channel) { return channel >= 30 && channel <= 34; }

}  // namespace

FhssReport run_fhss_alamouti(uint16_t hops) {
    FhssReport report;
    const uint16_t n = std::min(hops, kMaxHops);
    report.num_hops = n;

    uint32_t b = 58;
    std::array<bool, kChannels> used{};
    uint32_t raw = 0;
    uint32_t after = 0;
    for (uint16_t i = 0; i < n; ++i) {
        // The generator has full period 64, so 64 hops visit each channel once before any
        // redirect, and hops 65 to 128 repeat them. The first step gives (29 * 58 + 55) % 64 = 9,
        // then 9 ^ 6 = channel 15, or 908200 kHz.
        b = (29 * b + 55) % kChannels;
        uint32_t c = b ^ 6;
        if (jammed(c)) {
            ++raw;
            // Restarts from another mix of the same state and walks upwards, wrapping at 64, to a
            // free channel. Channels 30 to 34 land on 63, 62, 1, 0 and 3, so a full cycle uses 59
            // distinct channels.
            const uint32_t d = b ^ 0x27;
            for (uint32_t k = 0; k < kChannels; ++k) {
                c = (d + k) % kChannels;
                if (!jammed(c)) break;
            }
        }
        if (jammed(c)) ++after;
        used[c] = true;
        if (i < kStoredHops) report.hop_freqs_khz_64.push_back(kFirstChannelKhz + kChannelSpacingKhz * c);
    }

    report.unique_channels = static_cast<uint8_t>(std::count(used.begin(), used.end(), true));
    report.jammer_hits_raw = static_cast<uint16_t>(raw);
    report.jammer_hits_after = static_cast<uint16_t>(after);
    // With no raw hits there is nothing to avoid, which counts as 100 percent and avoids dividing
    // by zero.
    report.jammer_avoided_pct = raw > 0 ? static_cast<uint8_t>((raw > after ? raw - after : 0) * 100 / raw) : 100;
    // Zero hops leave no channel used, so the ratio is held at 1 to keep the logarithm defined; 59
    // channels give about 17.7 dB.
    report.processing_gain_db_x10 = log10_ratio_cdb(std::max<uint64_t>(report.unique_channels, 1), 1) / 10;
    report.part15_247_compliant = report.unique_channels >= kMinChannels;
    report.compliance_code = report.part15_247_compliant ? "PASS_PART15_247" : "WARN_HOP_COUNT";
    report.ok = after == 0 && report.part15_247_compliant;

    std::vector<uint8_t> bytes;
    bytes.reserve(4 * report.hop_freqs_khz_64.size());
    for (const uint32_t f : report.hop_freqs_khz_64) base::append_le32(bytes, f);
    report.blake3_receipt = base::blake3_hex(bytes);
    const int32_t pg = report.processing_gain_db_x10;
    report.summary = fmt::format(
        "FHSS Part-15.247 \u00b7 {}/64 ch \u00b7 +{}.{} dB PG \u00b7 jam {}->{} ({}% avoided) \u00b7 {}",
        report.unique_channels, pg / 10, pg % 10, raw, after, report.jammer_avoided_pct, report.compliance_code);
    return report;
}

}  // namespace rf
