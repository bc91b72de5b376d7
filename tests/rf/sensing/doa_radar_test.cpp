// Direction of arrival on the circular array, PSL and Doppler.
#include <gtest/gtest.h>

#include <algorithm>

#include "rf/sensing/doa_radar.hpp"

namespace {
namespace doa_radar_test {

// Out-of-range input is brought into range, not rejected: the azimuth wraps to 0..359, the element
// count is held to 3..8 and the velocity to ±120 m/s. Doppler comes out as two thirds of the
// clamped velocity, so −45 gives −30 and −200 gives −80.
TEST(DoaRadar, EstimatesAndClamps) {
    struct Case {
        int16_t azimuth;
        uint8_t elements;
        int16_t velocity;
        int n, estimate, truth, psl, doppler;
    };
    // Estimates fall on multiples of 10 degrees, which is why a true 352 is reported as 350.
    // INT16_MIN checks the wrap of a negative remainder: −32768 is −91 · 360 − 8, hence 352.
    constexpr Case kCases[] = {
        {130, 5, -45, 5, 130, 130, 36, -30},  {-30, 8, 120, 8, 330, 330, 36, 80},  // negative azimuth taken into 0..359
        {725, 5, -45, 5, 0, 5, 35, -30},                                           // 725 mod 360 = 5
        {45, 5, -45, 5, 40, 45, 35, -30},                                          // the first of two equal maxima wins
        {130, 2, -45, 3, 130, 130, 35, -30},                                       // 2 elements behave as 3
        {130, 9, -200, 8, 130, 130, 36, -80},                                      // 9 as 8; -200 m/s as -120
        {-360, 0, 0, 3, 0, 0, 35, 0},         {INT16_MIN, 255, INT16_MAX, 8, 350, 352, 35, 80},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.azimuth);
        const rf::DoaRadarReport r = rf::run_doa_radar(c.azimuth, c.elements, c.velocity);
        EXPECT_EQ(r.elements, c.n);
        EXPECT_EQ(r.estimate_deg, c.estimate);
        EXPECT_EQ(r.azimuth_deg, c.truth);
        EXPECT_EQ(r.psl_db_x10, c.psl);
        EXPECT_EQ(r.doppler_hz, c.doppler);
        // The bounds, −24.0 to 28.0 dB, apply to every level of the scan, not just to the peak
        // that sets the estimate.
        for (const int32_t level : r.level_db_x10) {
            EXPECT_GE(level, -240);
            EXPECT_LE(level, 280);
        }
    }
}

// The delay is checked only through this text.
TEST(DoaRadar, DefaultLine) {
    EXPECT_EQ(rf::run_doa_radar(130, 5, -45).line,
              "5-Ch Coherent DoA est=130 deg (true=130 deg, PSL=3.6 dB) · PBR delay=79 us · Doppler=-30 Hz");
}

}  // namespace doa_radar_test
}  // namespace
