/*
 * Pins the one fixed report of rf::run_orbital_tile, whose temperatures are in tenths of a degree,
 * and the receipt and summary built from it.
 */
#include <gtest/gtest.h>

#include "rf/engines/orbital_tile.hpp"

namespace {
namespace orbital_tile_test {

TEST(OrbitalTile, Equilibrium) {
    const auto r = rf::run_orbital_tile();
    EXPECT_EQ(r.eq_temp_dk, 2691u);
    // 2691 - 2731 = -40, shown as -4.0 C in the summary.
    EXPECT_EQ(r.eq_temp_dc, -40);
    // Distance to a limit of 358.1 K: 890, or 89.0 K.
    EXPECT_EQ(r.thermal_margin_dk, 3581 - 2691);
    EXPECT_TRUE(r.thermal_pass);
    EXPECT_TRUE(r.oisl_lock);
    EXPECT_EQ(r.radiator_cm2, 10000u);
    EXPECT_EQ(r.compute_watts_x10, 5000u);
    EXPECT_EQ(r.oisl_margin_cdb, 1444);
    // BLAKE3 of "tile|10000|5000|2691|28|1444".
    EXPECT_EQ(r.blake3_receipt, "c3f89861eee5cdf4c0fa97ccce7f8209476b6956c4769f282b5e6de18c14d09d");
    EXPECT_EQ(r.summary,
              "Tile 1.00 m^2 @ 500.0 W -> Eq Temp 269.1 K (-4.0 C, PASS margin) · 1550nm OISL 14.44 dB (LOCK)");
}

}  // namespace orbital_tile_test
}  // namespace
