// The frontier engines: SNR conversion, the min-sum decoder, the spiking detector and
// the ternary correlator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rf/frontier/frontier.hpp"

namespace {
namespace frontier_test {

// The result is in tenths of a dB, cut toward zero: 0.35 becomes 3. NaN and negatives give 0 and
// large values INT32_MAX. These need handling before the cast, because converting an out-of-range
// double to an integer is undefined in C++.
TEST(Frontier, SnrTimesTenSaturatesAndDropsNegatives) {
    struct Case {
        double db;
        int32_t x10;
    };
    const Case kCases[] = {
        {9.0, 90},
        {0.0, 0},
        {3.0, 30},
        {0.35, 3},
        {-5.0, 0},
        {-0.05, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {-std::numeric_limits<double>::infinity(), 0},
        {1e300, INT32_MAX},
    };
    for (const Case& c : kCases) EXPECT_EQ(rf::frontier_snr_x10(c.db), c.x10) << c.db;
}

// The magnitudes fit x / 3 rounded down: 90 gives 30, 30 gives 10 and the upper limit of 220 gives
// 73. The SNR moves only the magnitude and the iteration count here; each row starts with two
// errors and ends with none.
TEST(Frontier, MinSumDecoderAtItsSnrBoundaries) {
    struct Case {
        int32_t snr_x10;
        int32_t llr;
        int iterations;
    };
    constexpr Case kCases[] = {
        {90, 30, 3},         // the default 9.0 dB
        {30, 10, 1},         // 3.0 dB: the one-iteration case
        {0, 8, 3},           // x = 10 gives L = 3, raised to 8
        {INT32_MAX, 73, 3},  // infinity: capped at 350, then x = 220
        {350, 73, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.snr_x10);
        const rf::LdpcOutcome d = rf::run_ldpc_minsum(c.snr_x10);
        EXPECT_EQ(d.llr_magnitude, c.llr);
        EXPECT_EQ(d.iterations, c.iterations);
        EXPECT_TRUE(d.syndrome_zero);
        EXPECT_EQ(d.pre_errors, 2);
        EXPECT_EQ(d.post_errors, 0);
    }
}

// The detector accepts an SNR but must count the same 8 spikes at both ends of the range.
TEST(Frontier, SpikingDetectorIgnoresTheSnr) {
    for (const int32_t snr : {0, 90, 350, INT32_MAX}) EXPECT_EQ(rf::count_lif_wake_spikes(snr), 8) << snr;
}

TEST(Frontier, TernaryCodeAutocorrelation) {
    const rf::TernaryCorrelation t = rf::correlate_balanced_ternary();
    EXPECT_EQ(t.peak, 21);
    // In tenths of a dB, shown as PSL=14.3 dB in the engine's line.
    EXPECT_EQ(t.psl_db_x10, 143);
}

// Pins the full text for each engine. The ISAC rows fit two clamped lines in the SNR in tenths.
// The rate is (140 + 2 * snr) / 100, at most 6.80: 90 gives 3.20. The resolution is 420 - snr / 2,
// at least 280: 90 gives 375, 279 gives 420 - 139 = 281, and 350 would give 245 and is held at
// 280.
TEST(Frontier, Lines) {
    struct Case {
        rf::FrontierEngine engine;
        int32_t snr_x10;
        std::string_view line;
    };
    constexpr Case kCases[] = {
        {rf::FrontierEngine::LdpcMinSum, 90,
         "Min-Sum LDPC: SYNDROME ZERO · Pre=2 err -> Post=0 err in 3 iters · 36 pJ/bit"},
        {rf::FrontierEngine::LdpcMinSum, 30,
         "Min-Sum LDPC: SYNDROME ZERO · Pre=2 err -> Post=0 err in 1 iters · 36 pJ/bit"},
        {rf::FrontierEngine::SpikingLif, 90,
         "Spiking LIF: 8 wake spikes (V_th=220) · 18 pJ/spike · 42x standby reduction"},
        {rf::FrontierEngine::BalancedTernary, 0, "Balanced-Ternary (0 MACs): peak=21 · PSL=14.3 dB · 24 pJ/bit"},
        {rf::FrontierEngine::QuantumRydbergQkd, 0, "Rydberg AT=2080 uV/m · BB84 QBER=3.5% PASS · SKR=520 bps/kpulse"},
        {rf::FrontierEngine::IsacCsi, 90, "ISAC CSI: 3.20 bps/Hz · Passive Target Res 375 cm · 32 subcarriers active"},
        {rf::FrontierEngine::IsacCsi, 0, "ISAC CSI: 1.40 bps/Hz · Passive Target Res 420 cm · 32 subcarriers active"},
        {rf::FrontierEngine::IsacCsi, 279, "ISAC CSI: 6.80 bps/Hz · Passive Target Res 281 cm · 32 subcarriers active"},
        {rf::FrontierEngine::IsacCsi, 350, "ISAC CSI: 6.80 bps/Hz · Passive Target Res 280 cm · 32 subcarriers active"},
    };
    for (const Case& c : kCases) EXPECT_EQ(rf::run_frontier(c.engine, c.snr_x10), c.line);
}

}  // namespace frontier_test
}  // namespace
