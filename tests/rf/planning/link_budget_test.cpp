// Link budget arithmetic: the clearance of tall obstacles and the document's figures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rf/planning/link_budget.hpp"

namespace {
namespace link_budget_test {

// Most expected figures below hold for this table entry alone, so a change of the default index or
// of the entry's values moves them together.
const rf::LinkProfile& sf7() { return rf::LINK_PROFILES[rf::kDefaultLinkProfile]; }

// With the obstacle at 80 dm the clearance is (120 − 80) · 1000 / 1148 = 34 %. That is 26 points
// short of 60, and at 12 per point the diffraction loss is 312 hundredths of a dB.
TEST(LinkBudget, DefaultHop) {
    const rf::LinkBudget b = rf::compute_link_budget(sf7(), 1609, 80);
    EXPECT_EQ(b.path_loss_cdb, 9565);  // 2·(3200 + 2960) − 2755
    EXPECT_EQ(b.fresnel_radius, 1148u);
    EXPECT_EQ(b.clearance_pct, 34);
    EXPECT_EQ(b.diffraction_cdb, 312);
    EXPECT_EQ(b.fade_margin_cdb, 5023);
    EXPECT_EQ(b.airtime_us, 56160u);
    EXPECT_EQ(b.energy_uj, 9266u);
    EXPECT_EQ(b.consumption_mwh_per_day, 99u);
    EXPECT_EQ(rf::corridor_dark_store_days(b), 14u);
}

TEST(LinkBudget, TallObstaclesStayBlocked) {
    // Past 2,147,603 dm a 32-bit (120 − o)·1000 would wrap; every one of these is blocked.
    constexpr uint32_t kTall[] = {2147603, 2147604, 3000000, 4294967294u, std::numeric_limits<uint32_t>::max()};
    for (uint32_t o : kTall) {
        SCOPED_TRACE(o);
        const rf::LinkBudget b = rf::compute_link_budget(sf7(), 1609, o);
        // The raw clearance keeps its full negative size, while the printed one stops at −200. A
        // wrapped product would turn up here as a positive or much smaller number.
        EXPECT_LT(b.clearance_pct, -200);
        EXPECT_EQ(b.clearance_printed_pct, -200);
        EXPECT_EQ(b.diffraction_cdb, 3200);  // 2480 + 720
    }
    // The conversion from metres has to settle values an unsigned integer can't hold: too large
    // saturates, NaN and negatives become 0. Fractions of a decimetre are dropped, so 2.5 dm gives
    // 2.
    EXPECT_EQ(rf::obstacle_dm_from_m(1e12), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(rf::obstacle_dm_from_m(std::nan("")), 0u);
    EXPECT_EQ(rf::obstacle_dm_from_m(-4.0), 0u);
    EXPECT_EQ(rf::obstacle_dm_from_m(0.25), 2u);
}

TEST(LinkBudget, DiffractionBranches) {
    struct Case {
        uint32_t obstacle_dm;
        int64_t clearance;
        int32_t loss;
    };
    // The rows straddle each change of formula: no loss from 60 % up, 12 per missing point down to
    // 0 %, then 720 plus 14 per point below zero, capped at 3200. At 200 dm that is 14 · 69 + 720
    // = 1686; at 500 dm the sum would be 5354, so the cap applies.
    constexpr Case kCases[] = {
        {0, 104, 0},
        {51, 60, 0},
        {52, 59, 12},
        {120, 0, 720},
        {121, 0, 720},  // −1/1148 truncates to 0
        {133, -11, 14 * 11 + 720},
        {200, -69, 1686},
        {500, -331, 3200},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.obstacle_dm);
        const rf::LinkBudget b = rf::compute_link_budget(sf7(), 1609, c.obstacle_dm);
        EXPECT_EQ(b.clearance_pct, c.clearance);
        EXPECT_EQ(b.diffraction_cdb, c.loss);
    }
}

TEST(LinkBudget, DocumentFigures) {
    EXPECT_EQ(rf::corridor_ridge_m(80), 8u);
    EXPECT_EQ(rf::corridor_ridge_m(30), 3u);
    // Decimetres are truncated to metres, so 29 gives 2 and not 3; the result doesn't fall below 2
    // even for no obstacle.
    EXPECT_EQ(rf::corridor_ridge_m(29), 2u);
    EXPECT_EQ(rf::corridor_ridge_m(0), 2u);
    EXPECT_DOUBLE_EQ(rf::corridor_node2_latitude(50), 36.2224);
    EXPECT_DOUBLE_EQ(rf::corridor_node2_latitude(200000), 36.4714);
    const rf::LinkBudget ble = rf::compute_link_budget(rf::LINK_PROFILES[3], 1609, 80);
    EXPECT_EQ(rf::corridor_dark_store_days(ble), 7u);
}

}  // namespace link_budget_test
}  // namespace
