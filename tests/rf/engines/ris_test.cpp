/*
 * Compares the fixed RIS steering run with known answers: the 16 column phases in quarter turns,
 * the 64-entry phase map, and the scan result with its receipt and summary text. The engine is
 * called without arguments each time, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <array>

#include "rf/engines/ris.hpp"

namespace {
namespace ris_test {

TEST(RisSteering, ColumnPhasesRoundToQuarterTurns) {
    constexpr std::array<int32_t, 16> kPhases = {0, 0, 270, 270, 180, 180, 90, 90, 0, 0, 270, 270, 180, 180, 180, 90};
    EXPECT_EQ(rf::ris_column_phases_deg(), kPhases);
}

// The map stores phase / 90 as 0..3, eight columns to a row. A row adds its turns modulo 4: in row
// 4 the 270 degree columns go from 3 to 0.
TEST(RisSteering, PhaseMapRowsShiftByTheirOffset) {
    // Row g is offset by 28g degrees rounded down to quarter turns: rows 0..3 none, 4..6 one, 7 two.
    constexpr std::array<uint8_t, 64> kMap = {
        0, 0, 3, 3, 2, 2, 1, 1, 0, 0, 3, 3, 2, 2, 1, 1, 0, 0, 3, 3, 2, 2, 1, 1, 0, 0, 3, 3, 2, 2, 1, 1,
        1, 1, 0, 0, 3, 3, 2, 2, 1, 1, 0, 0, 3, 3, 2, 2, 1, 1, 0, 0, 3, 3, 2, 2, 2, 2, 1, 1, 0, 0, 3, 3,
    };
    EXPECT_EQ(rf::run_ris_steering().phase_map_64, kMap);
}

TEST(RisSteering, ScanFindsTheTarget) {
    const auto r = rf::run_ris_steering();
    EXPECT_EQ(r.steer_deg, 35);
    // BLAKE3 of "ris|256|2|-20|35|915|35".
    EXPECT_EQ(r.blake3_receipt, "0c5139392995818ad5694aa959a679516f8ca0396d84466a35a097ffdeb65e52");
    EXPECT_EQ(r.summary, "RIS 256-elem (2-bit) @ 915 MHz: Steer -20° -> 35° (target 35°) · +40.6 dB NLOS gain · 8 mW");
    EXPECT_EQ(r.elements, 256);
    EXPECT_EQ(r.incidence_deg, -20);
    EXPECT_EQ(r.target_deg, 35);
    EXPECT_EQ(r.power_mw, 8);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.phase_bits, 2);
    EXPECT_EQ(r.nlos_gain_db_x10, 406);
}

}  // namespace ris_test
}  // namespace
