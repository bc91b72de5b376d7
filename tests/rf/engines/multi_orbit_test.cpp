/*
 * Runs the multi-orbit link engine and checks its link budget, failover choice, erasure-code
 * result, status text and receipt. A preset name selects carrier, altitude and title; elevation,
 * array size and rain then give slant range, gain, losses and margin, and a short margin or heavy
 * rain moves the link to a backup that lifts the margin to 11.50 dB. The packet code is
 * independent of the link: it needs four of seven packets. The final ok needs both, a decode and a
 * usable link. The table pins whole reports, the smaller tests look at presets, curves and a
 * single link, and the sweep checks the rules that tie the fields together.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "rf/engines/multi_orbit.hpp"

namespace {
namespace multi_orbit_test {

// One call and its complete expected report: the first six fields are the arguments, the rest the
// results. Rows are positional, so a new field has to be added at the same place in every row.
struct Case {
    std::string_view name;
    // Degrees, but not limited to 90: rows use 255, the largest value of the type, to reach the
    // angles past the zenith.
    uint8_t elevation;
    uint16_t elements;
    uint16_t frame_bytes;
    // Millimetres per hour. For the rain preset the loss fits 85 hundredths of a dB per mm/h
    // divided by the sine: 35 mm/h give 2975 at the zenith, 7033 at 25 degrees (sine 0.423) and
    // 24791 at the divisor floor of 0.120.
    uint8_t rain;
    // Number of lost packets out of seven; up to three can be made good.
    uint8_t drops;
    // The name as reported: trimmed and in lower case. It goes into the receipt, so an unknown
    // name gets a receipt different from the default row's even though the numbers are equal.
    std::string_view normalised;
    uint16_t preset_code;
    // Equals the altitude at the zenith and grows towards the horizon: 550 km becomes 892 at 35
    // degrees and 2697 at 0.
    uint32_t slant_km;
    // Tenths of a dB, while the losses and the margin are hundredths; sums have to scale the gain
    // by ten. The lowest value is 60, reached with 0 and with 16 elements.
    int32_t gain_db_x10;
    int32_t path_loss_cdb;
    int32_t rain_loss_cdb;
    // The margin after failover. When the backup is in use this is the backup's 1150, not the
    // shortfall that caused the switch.
    int32_t margin_cdb;
    // Depends on the preset alone: the rows of one preset share a value at every elevation.
    uint32_t doppler_hz;
    // Fits twice the slant range divided by 300 km per ms, cut to an integer, with 4 as the least
    // value: 892 km give 5, 550 km give 4.
    uint32_t rtt_ms;
    // True when a backup link carries the traffic. It does not mean failure, as ok can be true
    // along with it.
    bool failover;
    // True when the lost packets were rebuilt, which needs at least four of the seven to arrive.
    bool exact;
    // Needs both the decode and a usable link, primary or backup.
    bool ok;
    std::string_view status;
    std::string_view receipt;
    std::string_view summary;
};

// The primary margin is eirp plus gain minus sensitivity, less both losses. The dry rain-preset
// row shows it: its 575 means 1450 tenths for eirp minus sensitivity, and (1450 + 604) * 10 -
// 19965 = 575. With 1 mm/h the loss of 708 turns that into -133, hence the switch.
constexpr Case kCases[] = {
    // The default row (its own name selects it too): short margin, the corridor relay takes over.
    {"ble_leo_array",
     35,
     1024,
     13,
     0,
     2,
     "ble_leo_array",
     58,
     892,
     260,
     15885,
     0,
     1150,
     60770,
     5,
     true,
     true,
     true,
     "Sub-GHz 915 MHz Corridor Relay (+22.5 dB)",
     "43c2c4661b645d69b7176323e690d712ca573bd5429f5e2db4e309b30b111135",
     "2.402 GHz Standard BLE Burst -> 550 km Phased-Array LEO · Slant 892 km · Array +26.0 dBi · Margin 11.50 dB · "
     "GF(256) (7,4) drop=2 PASS"},
    // Rain over 17 mm/h forces the L-band holdover; packets 3..6 decode.
    {"meo_geo_rain",
     25,
     256,
     48,
     35,
     3,
     "meo_geo_rain",
     0,
     10466,
     192,
     20185,
     7033,
     1150,
     241900,
     69,
     true,
     true,
     true,
     "L-Band (1.62 GHz) Rain Holdover (+14.2 dB)",
     "b4b8d018c7db68f7b1265d6a0def7b0def46a88deadf6cb0ae014245d44a33e8",
     "Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 10466 km · Array +19.2 dBi · Margin 11.50 dB · GF(256) "
     "(7,4) drop=3 PASS"},
    // Four drops leave three packets: no decode, not ok although the failover engaged.
    {"meo_geo_rain",
     25,
     256,
     48,
     35,
     4,
     "meo_geo_rain",
     0,
     10466,
     192,
     20185,
     7033,
     1150,
     241900,
     69,
     true,
     false,
     false,
     "L-Band (1.62 GHz) Rain Holdover (+14.2 dB)",
     "1928c335ccb1d04b270631f6f960a40dcc2c59fd957878276bf931c86be158e3",
     "Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 10466 km · Array +19.2 dBi · Margin 11.50 dB · GF(256) "
     "(7,4) drop=4 RANK_ERR"},
    // Case and surrounding blanks do not matter; the machine line carries the normalised name.
    {"  MEO_GEO_RAIN ",
     25,
     256,
     48,
     35,
     3,
     "meo_geo_rain",
     0,
     10466,
     192,
     20185,
     7033,
     1150,
     241900,
     69,
     true,
     true,
     true,
     "L-Band (1.62 GHz) Rain Holdover (+14.2 dB)",
     "b4b8d018c7db68f7b1265d6a0def7b0def46a88deadf6cb0ae014245d44a33e8",
     "Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 10466 km · Array +19.2 dBi · Margin 11.50 dB · GF(256) "
     "(7,4) drop=3 PASS"},
    // An unknown name takes the default row and code 58 but keeps its own name.
    {"nonesuch",
     35,
     1024,
     13,
     0,
     2,
     "nonesuch",
     58,
     892,
     260,
     15885,
     0,
     1150,
     60770,
     5,
     true,
     true,
     true,
     "Sub-GHz 915 MHz Corridor Relay (+22.5 dB)",
     "2a271a39a5926bc8d083c9d59facc783d6b92dd8ed6287c9802d4dfed865d0b5",
     "2.402 GHz Standard BLE Burst -> 550 km Phased-Array LEO · Slant 892 km · Array +26.0 dBi · Margin 11.50 dB · "
     "GF(256) (7,4) drop=2 PASS"},
    // The horizon: the sine floor of 1 milli.
    {"ble_leo_array",
     0,
     1024,
     13,
     0,
     2,
     "ble_leo_array",
     58,
     2697,
     234,
     16865,
     0,
     1150,
     60770,
     17,
     true,
     true,
     true,
     "Sub-GHz 915 MHz Corridor Relay (+22.5 dB)",
     "03a379532cb50a9703abddd5c5b8d896b4c1caada9ed4d5e59d791a8d7aee057",
     "2.402 GHz Standard BLE Burst -> 550 km Phased-Array LEO · Slant 2697 km · Array +23.4 dBi · Margin 11.50 dB · "
     "GF(256) (7,4) drop=2 PASS"},
    // Past the zenith the slant stays at the altitude and the elevation term adds gain.
    {"ble_leo_array",
     255,
     1024,
     13,
     0,
     2,
     "ble_leo_array",
     58,
     550,
     424,
     15465,
     0,
     1975,
     60770,
     4,
     false,
     true,
     true,
     "Primary Link Nominal",
     "bcc9ebdec2594af939e3945128ebc562694d2897139958e3ba01304a7f7d0c81",
     "2.402 GHz Standard BLE Burst -> 550 km Phased-Array LEO · Slant 550 km · Array +42.4 dBi · Margin 19.75 dB · "
     "GF(256) (7,4) drop=2 PASS"},
    // Rain at the horizon: the sine 0 takes the divisor floor 120.
    {"meo_geo_rain",
     0,
     256,
     48,
     35,
     0,
     "meo_geo_rain",
     0,
     12875,
     173,
     20365,
     24791,
     1150,
     241900,
     85,
     true,
     true,
     true,
     "L-Band (1.62 GHz) Rain Holdover (+14.2 dB)",
     "633d106da7460689fb3f471c8531eab42fdaf644b8f499f225e171b1d5107bce",
     "Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 12875 km · Array +17.3 dBi · Margin 11.50 dB · GF(256) "
     "(7,4) drop=0 PASS"},
    // A negative sine (255 degrees) also takes the floor.
    {"meo_geo_rain",
     255,
     256,
     48,
     35,
     0,
     "meo_geo_rain",
     0,
     8000,
     363,
     19965,
     24791,
     1150,
     241900,
     53,
     true,
     true,
     true,
     "L-Band (1.62 GHz) Rain Holdover (+14.2 dB)",
     "06b74b474e2cb7141689f4e52e79460ab3dd4ac005025e8e970fbd03535a43e5",
     "Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 8000 km · Array +36.3 dBi · Margin 11.50 dB · GF(256) "
     "(7,4) drop=0 PASS"},
    // Light rain at the zenith, still short of 3.00 dB.
    {"meo_geo_rain",
     90,
     4096,
     48,
     10,
     0,
     "meo_geo_rain",
     0,
     8000,
     361,
     19965,
     850,
     1150,
     241900,
     53,
     true,
     true,
     true,
     "L-Band (1.62 GHz) Rain Holdover (+14.2 dB)",
     "86e3c065f64e01557b1e88f9a15ab9425c4893cc62eeaeae3c3d606cfa583b7e",
     "Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 8000 km · Array +36.1 dBi · Margin 11.50 dB · GF(256) "
     "(7,4) drop=0 PASS"},
    // The rain preset nominal: dry, 3.00 dB or more (5.75 dB); its margin stays as computed.
    {"meo_geo_rain",
     255,
     65535,
     48,
     0,
     0,
     "meo_geo_rain",
     0,
     8000,
     604,
     19965,
     0,
     575,
     241900,
     53,
     false,
     true,
     true,
     "Primary Link Nominal",
     "c3f7b14a285ef15f4cc211f34e92771abe74edd15dfd6ad85871fda0307c94c9",
     "Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 8000 km · Array +60.4 dBi · Margin 5.75 dB · GF(256) (7,4) "
     "drop=0 PASS"},
    // One mm/h there costs 7.08 dB: the holdover again.
    {"meo_geo_rain",
     255,
     65535,
     48,
     1,
     0,
     "meo_geo_rain",
     0,
     8000,
     604,
     19965,
     708,
     1150,
     241900,
     53,
     true,
     true,
     true,
     "L-Band (1.62 GHz) Rain Holdover (+14.2 dB)",
     "f2e4faf7a364851a6effb42082e545f066d3a2e642b9f72129aebad430f3f8cd",
     "Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 8000 km · Array +60.4 dBi · Margin 11.50 dB · GF(256) "
     "(7,4) drop=0 PASS"},
    {"ntn_rel19_d2d",
     45,
     64,
     48,
     0,
     1,
     "ntn_rel19_d2d",
     0,
     816,
     147,
     15645,
     0,
     1150,
     50347,
     5,
     true,
     true,
     true,
     "Sub-GHz 915 MHz Corridor Relay (+22.5 dB)",
     "fbab2637759f7738a5f17e92ca9a43c871e3a45a6cf756a12a00784492e50edc",
     "3GPP Rel-19 NTN Direct-to-Device (S-Band Regenerative) · Slant 816 km · Array +14.7 dBi · Margin 11.50 dB · "
     "GF(256) (7,4) drop=1 PASS"},
    // The optical path loss follows the array gain instead of the distance.
    {"oisl_1550nm",
     60,
     512,
     48,
     0,
     0,
     "oisl_1550nm",
     0,
     628,
     248,
     17960,
     0,
     1150,
     146740,
     4,
     true,
     true,
     true,
     "Sub-GHz 915 MHz Corridor Relay (+22.5 dB)",
     "397e1a18458b8ec0ef505117533f658ee241265e9a62def85fd17747b1bbd50f",
     "1550 nm Optical Inter-Tile Space Crosslink · Slant 628 km · Array +24.8 dBi · Margin 11.50 dB · GF(256) (7,4) "
     "drop=0 PASS"},
    // Terrestrial: 2 km slant, the 32.00 dB path-loss floor, the 6.0 dBi gain floor, 180 Hz Doppler.
    {"cbrs_terrestrial_slice",
     10,
     16,
     48,
     5,
     3,
     "cbrs_terrestrial_slice",
     0,
     2,
     60,
     10905,
     10,
     3085,
     180,
     4,
     false,
     true,
     true,
     "Primary Link Nominal",
     "efc0915c2616e890340d6e7ed9124e0c1bf8b619087f6f3bfc78f39715dc8484",
     "3.55 GHz Dynamic Spectrum + 915 MHz Corridor Slice · Slant 2 km · Array +6.0 dBi · Margin 30.85 dB · GF(256) "
     "(7,4) drop=3 PASS"},
    // No elements and every packet dropped.
    {"ble_leo_array",
     90,
     0,
     13,
     0,
     7,
     "ble_leo_array",
     58,
     550,
     60,
     15465,
     0,
     1150,
     60770,
     4,
     true,
     false,
     false,
     "Sub-GHz 915 MHz Corridor Relay (+22.5 dB)",
     "c3534b2bca5b8f921836c29edc34a89ebc43b398c8c083755ae192b6583b490a",
     "2.402 GHz Standard BLE Burst -> 550 km Phased-Array LEO · Slant 550 km · Array +6.0 dBi · Margin 11.50 dB · "
     "GF(256) (7,4) drop=7 RANK_ERR"},
};

TEST(MultiOrbit, Table) {
    for (const auto& c : kCases) {
        // The casts to int matter, because a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << c.name << " e=" << int(c.elevation) << " drops=" << int(c.drops));
        const auto r = rf::run_multi_orbit(c.name, c.elevation, c.elements, c.frame_bytes, c.rain, c.drops);
        EXPECT_EQ(r.name, c.normalised);
        EXPECT_EQ(r.preset_code, c.preset_code);
        EXPECT_EQ(r.slant_km, c.slant_km);
        EXPECT_EQ(r.array_gain_db_x10, c.gain_db_x10);
        EXPECT_EQ(r.path_loss_cdb, c.path_loss_cdb);
        EXPECT_EQ(r.rain_loss_cdb, c.rain_loss_cdb);
        EXPECT_EQ(r.margin_cdb, c.margin_cdb);
        EXPECT_EQ(r.doppler_hz, c.doppler_hz);
        EXPECT_EQ(r.rtt_ms, c.rtt_ms);
        EXPECT_EQ(r.failover, c.failover);
        EXPECT_EQ(r.exact, c.exact);
        EXPECT_EQ(r.ok, c.ok);
        // The table has one column for both flags, so they must agree in every row.
        EXPECT_EQ(r.ok_link, c.ok);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.blake3_receipt, c.receipt);
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_EQ(r.array_elements, c.elements);
        EXPECT_EQ(r.drops, c.drops);
        // The code size is the same for every preset: four source packets sent as seven.
        EXPECT_EQ(r.code_k, 4);
        EXPECT_EQ(r.code_n, 7);
    }
}

// Covers the report fields that the large table leaves out, carrier, altitude and title, with one
// dry call without losses per preset.
TEST(MultiOrbit, PresetRows) {
    struct Row {
        std::string_view name;
        uint32_t carrier_mhz, altitude_km;
        std::string_view title;
    };
    constexpr Row kRows[] = {
        {"ble_leo_array", 2402, 550, "2.402 GHz Standard BLE Burst -> 550 km Phased-Array LEO"},
        {"meo_geo_rain", 29500, 8000, "Multi-Orbit Ka-Band + L-Band Weather Failover"},
        {"ntn_rel19_d2d", 1990, 600, "3GPP Rel-19 NTN Direct-to-Device (S-Band Regenerative)"},
        {"oisl_1550nm", 5800, 550, "1550 nm Optical Inter-Tile Space Crosslink"},
        {"cbrs_terrestrial_slice", 3550, 1, "3.55 GHz Dynamic Spectrum + 915 MHz Corridor Slice"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const auto r = rf::run_multi_orbit(row.name, 45, 256, 48, 0, 0);
        EXPECT_EQ(r.carrier_mhz, row.carrier_mhz);
        EXPECT_EQ(r.altitude_km, row.altitude_km);
        EXPECT_EQ(r.title, row.title);
    }
}

// Entry i belongs to 5 * (i + 1) degrees, so 35 degrees is entry 6. Its -8 is the margin of -85
// hundredths cut towards zero, although the report for the same call shows 1150 after failover.
// The curve is computed for all angles, whatever elevation was requested.
TEST(MultiOrbit, MarginCurves) {
    // Tenths of a dB at 5, 10, ..., 90 degrees, before any failover.
    EXPECT_EQ(rf::run_multi_orbit("ble_leo_array", 35, 1024, 13, 0, 2).margin_curve_18,
              (std::array<int32_t, 18>{-110, -89, -69, -53, -35, -22, -8, 3, 13, 22, 32, 40, 48, 53, 59, 65, 69, 74}));
    // 25 degrees is entry 4: (1450 + 192) * 10 - 20185 - 7033 = -10798, stored as -1079. The rain
    // loss shrinks as the path gets steeper, which makes the low angles so much worse.
    EXPECT_EQ(rf::run_multi_orbit("meo_geo_rain", 25, 256, 48, 35, 3).margin_curve_18,
              (std::array<int32_t, 18>{-2886, -2100, -1536, -1251, -1079, -966, -882, -821, -773, -733, -702, -676,
                                       -655, -640, -625, -615, -608, -604}));
}

// Calls the link budget directly, without preset lookup or failover, so the raw negative margin
// can be seen.
TEST(MultiOrbit, SlantLinkOfOnePreset) {
    rf::SlantLinkParams link;
    link.altitude_km = 550;
    link.array_elements = 1024;
    link.carrier_mhz = 2402;
    link.preset_name = "ble_leo_array";
    // Power and sensitivity are tenths of a dBm, like the gain.
    link.eirp_dbm_x10 = 100;
    link.sensitivity_dbm_x10 = -1220;
    const auto at35 = rf::compute_slant_link(link, 35);
    EXPECT_EQ(at35.slant_km, 892u);
    EXPECT_EQ(at35.array_gain_db_x10, 260);
    EXPECT_EQ(at35.path_loss_cdb, 15885);
    EXPECT_EQ(at35.rain_loss_cdb, 0);
    // The sum is in tenths and is scaled by ten to match the loss: 15800 - 15885 = -85, a
    // shortfall of 0.85 dB. Subtracting the negative sensitivity is what adds the 1220.
    EXPECT_EQ(at35.margin_cdb, (100 + 260 + 1220) * 10 - 15885);
    link.rain_mm_hr = 7;  // without the rain model, 2 cdB per mm/h
    EXPECT_EQ(rf::compute_slant_link(link, 35).rain_loss_cdb, 14);
}

// Every elevation and drop count of every preset: no overflow, and the report's rules hold.
TEST(MultiOrbit, ElevationDropSweep) {
    constexpr std::string_view kNames[] = {"ble_leo_array", "meo_geo_rain", "ntn_rel19_d2d", "oisl_1550nm",
                                           "cbrs_terrestrial_slice"};
    // 5 presets, 256 elevations and 8 drop counts make 10240 runs. The counters are ints because a
    // uint8_t could not reach the limit of 256.
    for (const auto name : kNames) {
        for (int e = 0; e < 256; ++e) {
            for (int drops = 0; drops < 8; ++drops) {
                const auto r = rf::run_multi_orbit(name, static_cast<uint8_t>(e), 1024, 48, 20,
                                                   static_cast<uint8_t>(drops));
                // The trace names the failing combination; the first broken rule ends the whole
                // test, as the checks below are ASSERTs.
                SCOPED_TRACE(testing::Message() << name << " e=" << e << " drops=" << drops);
                ASSERT_EQ(r.exact, drops <= 3);
                // A margin of 2.00 dB or more is enough for a usable link, and a failover counts
                // as usable too. Without the decode neither helps.
                ASSERT_EQ(r.ok, r.exact && (r.margin_cdb >= 200 || r.failover));
                ASSERT_EQ(r.ok_link, r.ok);
                // The status text and the flag must tell the same story: the nominal text appears
                // exactly when no backup is in use.
                ASSERT_EQ(r.failover, r.status != "Primary Link Nominal");
                if (r.failover) {
                    // A switch must leave at least the backup's 11.50 dB, so it cannot report a
                    // worse link than that.
                    ASSERT_GE(r.margin_cdb, 1150);
                }
                ASSERT_GE(r.array_gain_db_x10, 60);
                // The slant range cannot be shorter than the altitude. The terrestrial preset has
                // an altitude of 1 km and is held to a least slant of 2 km instead.
                ASSERT_GE(r.slant_km, r.altitude_km < 6 ? 2u : r.altitude_km);
                ASSERT_GE(r.rtt_ms, 4u);
                // The optical preset is left out because its loss is derived from the array gain,
                // so the distance-based lower bound does not apply to it.
                if (name != "oisl_1550nm") {
                    ASSERT_GE(r.path_loss_cdb, 3200);
                }
                ASSERT_EQ(r.blake3_receipt.size(), 64u);
                // A negative primary margin must not reach the text, since a switch replaces it
                // before the summary is written.
                ASSERT_EQ(r.summary.find("Margin -"), std::string::npos);
            }
        }
    }
}

}  // namespace multi_orbit_test
}  // namespace
