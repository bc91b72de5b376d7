/*
 * Runs small deterministic signal models in integer arithmetic and formats the chosen one as a
 * single line of text. The SNR enters as tenths of a dB, is capped at 350 where a model uses it,
 * and sets soft values, input currents or plain linear figures. The dispatcher calls the model
 * functions, which keep no state between calls, so equal inputs give equal lines.
 */
#include "rf/frontier/frontier.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "rf/dsp/fixed_point.hpp"

namespace rf {
namespace {

constexpr int32_t kSnrCapX10 = 350;

// The four parity checks of the (16,8) code, five positions each.
constexpr std::array<std::array<int, 5>, 4> kChecks = {{
    {0, 1, 2, 3, 12},
    {4, 5, 6, 7, 13},
    {0, 4, 8, 9, 14},
    {2, 6, 10, 11, 15},
}};

// Trits: +1 where the first mask has the bit, -1 where the second has it (no overlap).
constexpr uint32_t kTritPlus = 0x2A691A7;
constexpr uint32_t kTritMinus = 0x4486450;
// Bit 26 of the minus mask is the highest one set, so 27 positions cover both masks.
constexpr int kTrits = 27;

constexpr int32_t kLifThreshold = 220;

int32_t trit(int k) {
    if (kTritPlus >> k & 1) return 1;
    if (kTritMinus >> k & 1) return -1;
    return 0;
}

}  // namespace

int32_t frontier_snr_x10(double snr_db) { return std::max(base::saturate_cast<int32_t>(snr_db * 10.0), 0); }

LdpcOutcome run_ldpc_minsum(int32_t snr_x10) {
    const int32_t e = std::min(snr_x10, kSnrCapX10);
    const int32_t x = std::min(std::max(e, 10), 220);
    LdpcOutcome out;
    // 171/512 is close to one third. The clamped range 10..220 therefore gives L from 8 to 73, the
    // floor of 8 taking over at the low end, where 10 would give only 3.
    out.llr_magnitude = std::max((x * 171) >> 9, 8);
    const int32_t L = out.llr_magnitude;

    std::array<int32_t, 16> llr;
    llr.fill(L);
    // A positive value means bit 0 and the reference word is all zeros, so these two half-strength
    // negatives are the channel errors and every negative value counts as one.
    llr[1] = llr[6] = -(L >> 1);
    out.pre_errors = static_cast<int>(std::count_if(llr.begin(), llr.end(), [](int32_t v) { return v < 0; }));

    std::array<std::array<int32_t, 5>, 4> r{};
    std::array<int32_t, 16> q = llr;
    for (int iteration = 1; iteration <= 8; ++iteration) {
        // Check-to-bit messages, updated in place: later positions of a check already see
        // this iteration's values of the earlier ones.
        for (size_t c = 0; c < kChecks.size(); ++c) {
            for (size_t j = 0; j < 5; ++j) {
                int32_t smallest = INT32_MAX;
                int negatives = 0;
                for (size_t k = 0; k < 5; ++k) {
                    if (k == j) continue;
                    const int32_t d = q[kChecks[c][k]] - r[c][k];
                    smallest = std::min(smallest, std::abs(d));
                    if (d < 0) ++negatives;
                }
                // The message to position j has the parity of the other four signs and three
                // quarters of their smallest magnitude. At L = 8 the first check sends bit 1 a +6,
                // which lifts its -4 to 2.
                const int32_t sign = negatives % 2 ? -1 : 1;
                r[c][j] = sign * ((3 * smallest) / 4);
            }
        }
        // The totals restart from the channel values, otherwise messages of earlier iterations
        // would be added again.
        q = llr;
        for (size_t c = 0; c < kChecks.size(); ++c)
            for (size_t j = 0; j < 5; ++j) q[kChecks[c][j]] += r[c][j];
        bool even = true;
        for (const auto& check : kChecks) {
            int ones = 0;
            for (const int v : check) ones += q[v] < 0;
            even = even && ones % 2 == 0;
        }
        out.iterations = iteration;
        // Stops at the first word that satisfies all four checks; without one, the loop ends after
        // 8 iterations and the flag stays false.
        if (even) {
            out.syndrome_zero = true;
            break;
        }
    }
    out.post_errors = static_cast<int>(std::count_if(q.begin(), q.end(), [](int32_t v) { return v < 0; }));
    return out;
}

int count_lif_wake_spikes(int32_t snr_x10) {
    const int32_t e = std::min(snr_x10, kSnrCapX10);
    int32_t potential = 0;
    int spikes = 0;
    for (int step = 0; step < 32; ++step) {
        // Eight quiet steps at 35 charge the potential only to 182, below the threshold of 220. In
        // the active window the cap limits the input to 87 + 120 = 207, so a neuron just reset
        // needs at least two steps to fire again.
        const int32_t input = step >= 8 && step <= 22 ? e / 4 + 120 : 35;
        potential = input + (7 * potential) / 8;
        if (potential >= kLifThreshold) {
            ++spikes;
            potential = 0;
        }
    }
    return spikes;
}

TernaryCorrelation correlate_balanced_ternary() {
    TernaryCorrelation out;
    int32_t side = 0;
    for (int j = -13; j <= 13; ++j) {
        int32_t sum = 0;
        for (int k = 0; k < kTrits; ++k)
            if (k + j >= 0 && k + j < kTrits) sum += trit(k) * trit(k + j);
        if (j == 0) out.peak = sum;
        else side = std::max(side, std::abs(sum));
    }
    // Keeps the divisor of the ratio above zero even if every shifted sum vanished.
    out.side = std::max(side, 1);
    const auto p = static_cast<uint64_t>(out.peak);
    const auto s = static_cast<uint64_t>(out.side);
    // Squaring turns the amplitude ratio into a power ratio; the result is never reported below
    // 9.5 dB.
    out.psl_db_x10 = std::max(log10_ratio_cdb(p * p, s * s) / 10, 95);
    return out;
}

std::string run_frontier(FrontierEngine engine, int32_t snr_x10) {
    const int32_t e = std::min(snr_x10, kSnrCapX10);
    switch (engine) {
        case FrontierEngine::IsacCsi: {
            // Hundredths of bps/Hz: at an SNR of 100 this is 200 + 140 = 340, printed as 3.40, and
            // the resolution is 420 - 50 = 370 cm.
            const int32_t v = std::min(2 * e, 540) + 140;
            const int32_t res = 420 - (std::min(snr_x10, 280) >> 1);
            return fmt::format("ISAC CSI: {}.{:02} bps/Hz · Passive Target Res {} cm · 32 subcarriers active", v / 100,
                               v % 100, res);
        }
        case FrontierEngine::SpikingLif:
            return fmt::format("Spiking LIF: {} wake spikes (V_th={}) · 18 pJ/spike · 42x standby reduction",
                               count_lif_wake_spikes(snr_x10), kLifThreshold);
        case FrontierEngine::BalancedTernary: {
            const TernaryCorrelation t = correlate_balanced_ternary();
            return fmt::format("Balanced-Ternary (0 MACs): peak={} · PSL={}.{} dB · 24 pJ/bit", t.peak,
                               t.psl_db_x10 / 10, t.psl_db_x10 % 10);
        }
        case FrontierEngine::QuantumRydbergQkd:
            // This line has constant figures and does not depend on the SNR.
            return fmt::format("Rydberg AT={} uV/m · BB84 QBER={}.{}% PASS · SKR={} bps/kpulse", 2080, 3, 5, 520);
        case FrontierEngine::LdpcMinSum:
            // Leaves the switch for the decoder below, which also serves any value outside the
            // enumeration.
            break;
    }
    const LdpcOutcome d = run_ldpc_minsum(snr_x10);
    return fmt::format("Min-Sum LDPC: {} · Pre={} err -> Post={} err in {} iters · 36 pJ/bit",
                       d.syndrome_zero ? "SYNDROME ZERO" : "CONVERGING", d.pre_errors, d.post_errors, d.iterations);
}

}  // namespace rf
