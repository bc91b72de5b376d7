/*
 * Checks rf::run_oran_slicing, which takes no input, by pinning its one report in full and then
 * comparing the text and receipt of two runs.
 */
#include <gtest/gtest.h>

#include <array>

#include "rf/engines/oran.hpp"

namespace {
namespace oran_test {

TEST(OranSlicing, FixedReport) {
    const auto r = rf::run_oran_slicing();
    EXPECT_EQ(r.compliance_code, "PASS");
    // Shares of 35, 35 and 30 percent of 16 cells are 5.6, 5.6 and 4.8; rounding each would need
    // 17 cells, so the third slice gets the remaining 4.
    EXPECT_EQ(r.prb_map_16, (std::array<uint8_t, 16>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3}));
    // BLAKE3 of "oran|100|35|35|30|560".
    EXPECT_EQ(r.blake3_receipt, "912c5d787daee8b3acb523840616c8110d2c8faa94e71d6d54191a969b7b8807");
    EXPECT_EQ(r.summary,
              "O-RAN E2SM-RC (100 PRBs · 3550 MHz · SoC 80%) · URLLC=35 / 48B=35 / Bulk=30 · Lat 560 us · 1170 uJ/TTI");
    EXPECT_EQ(r.carrier_mhz, 3550u);
    EXPECT_EQ(r.urllc_latency_us, 560u);
    // Jain's index for 35, 35 and 30: 100^2 / (3 * 3350) = 0.995, scaled by 1000.
    EXPECT_EQ(r.jains_fairness_x1000, 995u);
    EXPECT_EQ(r.energy_uj_per_tti, 1170u);
    EXPECT_EQ(r.total_prbs, 100);
    EXPECT_EQ(r.urllc_v2x_prbs, 35);
    EXPECT_EQ(r.corridor_48b_prbs, 35);
    EXPECT_EQ(r.bulk_sync_prbs, 30);
    EXPECT_EQ(r.urllc_v2x_prbs + r.corridor_48b_prbs + r.bulk_sync_prbs, r.total_prbs);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.sla_met);
    EXPECT_EQ(r.urllc_demand_pct, 35);
    EXPECT_EQ(r.corridor_soc_pct, 80);
}

// Catches results that depend on state left by an earlier call.
TEST(OranSlicing, SameBytesEveryRun) {
    const auto a = rf::run_oran_slicing();
    const auto b = rf::run_oran_slicing();
    EXPECT_EQ(a.summary, b.summary);
    EXPECT_EQ(a.blake3_receipt, b.blake3_receipt);
}

}  // namespace oran_test
}  // namespace
