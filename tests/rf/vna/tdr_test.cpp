// Coax TDR/OSL scenarios: presets, velocity factor, tap spacing, VSWR and the fault search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "rf/vna/tdr.hpp"

namespace {
namespace tdr_test {

using rf::run_tdr_osl_scenario;

// Also the title expected for any unrecognised preset.
constexpr std::string_view kWaterTitle = "Capacitive Water Ingress in Jacket (-22 Ohm dip)";

// Distances scale with the velocity factor: ten taps span 117 cm at 50 % and 154 cm at 66 %. The
// factor is clamped to 50..95 before it is used, so 30 and 50 give the same axis.
TEST(TdrOsl, VelocityFactorClampAndTapSpacing) {
    struct Case {
        uint8_t vf_in;
        uint8_t vf_used;
        uint32_t spacing_x10_taps;
    };  // distance of tap 10 = spacing
    constexpr Case kCases[] = {
        {30, 50, 117},                                               // below the range: raised to 50
        {50, 50, 117}, {66, 66, 154}, {95, 95, 222}, {99, 95, 222},  // above the range: lowered to 95
    };
    for (const Case& c : kCases) {
        // Converted to int because a uint8_t would be traced as a character.
        SCOPED_TRACE(int(c.vf_in));
        const rf::TdrReport r = run_tdr_osl_scenario("water_ingress_420cm", c.vf_in, true);
        EXPECT_EQ(r.vf_pct, c.vf_used);
        // Fatal size checks, since the lines below index both vectors.
        ASSERT_EQ(r.distance_cm.size(), rf::TDR_TAPS);
        ASSERT_EQ(r.impedance_x10.size(), rf::TDR_TAPS);
        EXPECT_EQ(r.distance_cm[0], 0u);
        EXPECT_EQ(r.distance_cm[10], c.spacing_x10_taps);
        // Each distance is computed from the ten-tap spacing and divided last, so the truncation
        // doesn't add up along the cable. At 66 % tap 1 is 15 cm, and 63 such steps would end at
        // 945 instead of the 970 expected below.
        for (size_t v = 0; v < rf::TDR_TAPS; ++v) EXPECT_EQ(r.distance_cm[v], v * c.spacing_x10_taps / 10);
    }
    EXPECT_EQ(run_tdr_osl_scenario("", 66, true).distance_cm[63], 970u);
}

// The name is trimmed and lower-cased before the lookup, and the report holds that cleaned form
// even when no preset matches.
TEST(TdrOsl, PresetMatching) {
    struct Case {
        std::string_view given;
        std::string_view preset;
        std::string_view title;
    };
    constexpr Case kCases[] = {
        {" MATCHED_50OHM ", "matched_50ohm", "Matched 50.0 Ohm Load (Nominal)"},
        {"open_cut_710cm", "open_cut_710cm", "Open Coax Termination / Cut Shield"},
        {"Connector_Kink_185cm", "connector_kink_185cm", "Inductive Connector Crush / Kink (+68 Ohm spike)"},
        {"water_ingress_420cm", "water_ingress_420cm", kWaterTitle},
        {"xyz", "xyz", kWaterTitle},     // any other text: the last row, the text kept
        {" XYZ\t", "xyz", kWaterTitle},  // kept as processed
        {"", "", kWaterTitle},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.given));
        const rf::TdrReport r = run_tdr_osl_scenario(c.given, 66, true);
        EXPECT_EQ(r.preset, c.preset);
        EXPECT_EQ(r.title, c.title);
        // An unknown or empty name still counts as a successful run.
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.osl);
    }
}

// The peak is a reflection amplitude in thousandths, and VSWR · 100 is 100 · (1000 + p) / (1000 −
// p), truncated. For 389 that is 138900 / 611 = 227. Peaks are capped at 970: at 1000 the divisor
// would be zero, and beyond it the unsigned subtraction would wrap.
TEST(TdrOsl, VswrOfPeak) {
    struct Case {
        uint64_t peak;
        uint32_t vswr_x100;
    };
    constexpr Case kCases[] = {
        {0, 100},    {389, 227},  {860, 1328},  {969, 6351},
        {970, 6566}, {971, 6566}, {1000, 6566}, {std::numeric_limits<uint64_t>::max(), 6566},  // 65.66:1 at most
    };
    for (const Case& c : kCases) EXPECT_EQ(rf::vswr_x100_of_peak(c.peak), c.vswr_x100) << c.peak;
}

// Values of an independent model of the same arithmetic, each windowed term shifted down
// before it is summed (shifting the sum instead would give 23.2 and 496.4 Ohm).
TEST(TdrOsl, Summaries) {
    struct Case {
        std::string_view preset;
        uint8_t vf;
        bool osl;
        std::string_view summary;
    };
    // A fault distance is always that of a tap. At 66 % the 420 cm fault shows at tap 27, 27 · 154
    // / 10 = 415, and at 50 % the 710 cm cut shows at tap 61, 61 · 117 / 10 = 713.
    constexpr Case kCases[] = {
        {"water_ingress_420cm", 66, true,
         "OSL=ON · VF=66% · Fault=415 cm (4.15 m) @ 22.4 Ohm · VSWR 2.27:1 (raw 2.55:1) · "
         "Capacitive Water Ingress in Jacket (-22 Ohm dip)"},
        {"water_ingress_420cm", 66, false,
         "OSL=OFF · VF=66% · Fault=415 cm (4.15 m) @ 23.1 Ohm · VSWR 2.55:1 (raw 2.55:1) · "
         "Capacitive Water Ingress in Jacket (-22 Ohm dip)"},
        {"open_cut_710cm", 66, false,
         "OSL=OFF · VF=66% · Fault=708 cm (7.08 m) @ 493.4 Ohm · VSWR 23.09:1 (raw 23.09:1) · "
         "Open Coax Termination / Cut Shield"},
        {"open_cut_710cm", 50, true,
         "OSL=ON · VF=50% · Fault=713 cm (7.13 m) @ 402.4 Ohm · VSWR 13.18:1 (raw 22.80:1) · "
         "Open Coax Termination / Cut Shield"},
        {"connector_kink_185cm", 95, true,
         "OSL=ON · VF=95% · Fault=177 cm (1.77 m) @ 99.9 Ohm · VSWR 2.12:1 (raw 2.37:1) · "
         "Inductive Connector Crush / Kink (+68 Ohm spike)"},
        {"matched_50ohm", 66, true,
         "OSL=ON · VF=66% · Fault=0 cm (0.00 m) @ 50.6 Ohm · VSWR 1.03:1 (raw 1.15:1) · "
         "Matched 50.0 Ohm Load (Nominal)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.preset));
        // Comparing the whole text pins the tap found, the impedance, both VSWRs and their
        // formatting at once.
        EXPECT_EQ(run_tdr_osl_scenario(c.preset, c.vf, c.osl).summary, c.summary);
    }
}

// With the correction off, the main VSWR has to be the raw one for each preset and factor, not
// merely close to it.
TEST(TdrOsl, WithoutCorrectionBothVswrsAgree) {
    for (std::string_view preset : {"matched_50ohm", "open_cut_710cm", "connector_kink_185cm", "water_ingress_420cm"}) {
        for (uint8_t vf : {50, 66, 95}) {
            const rf::TdrReport r = run_tdr_osl_scenario(preset, vf, false);
            EXPECT_FALSE(r.osl);
            EXPECT_EQ(r.vswr_x100, r.raw_vswr_x100) << preset << " vf " << int(vf);
        }
    }
}

// The correction removes the error box: the fault lands within one tap of the distance the
// preset names, and the VSWR is that of the fault's own reflection amplitude.
TEST(TdrOsl, CorrectionRecoversTheFault) {
    struct Case {
        std::string_view preset;
        uint32_t distance_cm;
        int64_t amplitude_x1000;
    };
    // Amplitudes are signed thousandths: negative for a dip in impedance such as water, positive
    // for a spike or an open end.
    constexpr Case kCases[] = {
        {"matched_50ohm", 0, 18},
        {"open_cut_710cm", 710, 860},
        {"connector_kink_185cm", 185, 360},
        {"water_ingress_420cm", 420, -390},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.preset));
        const rf::TdrReport r = run_tdr_osl_scenario(c.preset, 66, true);
        // The distance of tap 1 is the spacing cut to whole centimetres, 15 at 66 %, which makes
        // the tolerance slightly stricter than a true tap.
        const int64_t spacing = r.distance_cm[1];
        // Both distances are unsigned, so they are widened to signed before subtracting; 415 − 420
        // would otherwise wrap. The matched load gets no tolerance and must report tap 0.
        EXPECT_LE(std::abs(int64_t(r.fault_cm) - int64_t(c.distance_cm)), c.distance_cm == 0 ? 0 : spacing);
        // The VSWR depends on the size of the reflection, not its sign, so −390 is treated as 390.
        const int64_t a = std::abs(c.amplitude_x1000);
        const int64_t expected = 100 * (1000 + a) / (1000 - a);
        // Expected and measured values are hundredths, so 2 allows an error of 0.02 in the ratio
        // for integer rounding. For water the formula gives 139000 / 610 = 227.
        EXPECT_LE(std::abs(int64_t(r.vswr_x100) - expected), 2);
        // Every tap, not just the fault, must stay within 5.0 to 500.0 ohm, the values being in
        // tenths.
        for (uint16_t z : r.impedance_x10) {
            EXPECT_GE(z, 50);
            EXPECT_LE(z, 5000);
        }
    }
}

}  // namespace tdr_test
}  // namespace
