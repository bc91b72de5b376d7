// 2-port rows, pair conversion, the Rollett factor, the 2-port match report and the
// SPICE match netlist.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "rf/mission/presets.hpp"
#include "rf/vna/touchstone.hpp"

namespace {
namespace touchstone_s2p_test {

using rf::ComplexMilli;
using rf::TouchstoneFormat;

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
const std::string kDash = "\u2014";

TEST(TouchstonePair, Conversion) {
    struct Case {
        TouchstoneFormat format;
        int64_t a;
        int64_t b;
        ComplexMilli z;
    };
    const Case kCases[] = {
        {TouchstoneFormat::DB, 8100, -45000, {1793, -1793}},       // a gain: 1,000,000 / 393 at -45 degrees
        {TouchstoneFormat::DB, 40000, 0, {32000, 0}},              // +40 dB is taken as +30 dB
        {TouchstoneFormat::DB, 30000, 0, {32000, 0}},              // 1,000,000 / 31 clamped to 32000
        {TouchstoneFormat::DB, 0, 0, {1000, 0}},                   // unity
        {TouchstoneFormat::DB, 9, 0, {1000, 0}},                   // below a hundredth of a dB: unity
        {TouchstoneFormat::DB, 100, 0, {1012, 0}},                 // +0.1 dB: 1,000,000 / 988
        {TouchstoneFormat::DB, -5120, 86000, {38, 552}},           // a loss reads as in the 1-port reader
        {TouchstoneFormat::DB, kI64Min, 0, {1, 0}},                // the deepest loss
        {TouchstoneFormat::DB, kI64Max, kI64Max, {17952, 26400}},  // 30 dB at 55.8 degrees (one turn off)
        {TouchstoneFormat::MA, -500, 0, {0, 0}},                   // negative magnitude: 0
        {TouchstoneFormat::MA, 40000, 90000, {0, 32000}},          // clamped to 32.0
        {TouchstoneFormat::MA, 500, 36086000, {35, 498}},          // angles reduce to one turn
        {TouchstoneFormat::MA, 500, kI64Min, {280, -412}},         // -55.8 degrees
        {TouchstoneFormat::RI, 40000, -40000, {32000, -32000}},    // clamped per part
        {TouchstoneFormat::RI, -40000, 40000, {-32000, 32000}},
        {TouchstoneFormat::RI, kI64Min, kI64Max, {-32000, 32000}},
        {TouchstoneFormat::RI, 123, -456, {123, -456}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << ' ' << c.a << ' ' << c.b);
        EXPECT_EQ(rf::touchstone_pair_to_complex(c.format, c.a, c.b), c.z);
    }
}

TEST(TouchstoneS2p, BuiltinSweepText) {
    EXPECT_EQ(rf::BUILTIN_S2P_SWEEP.size(), 577u);
    const auto lines = base::split_keep_empty(rf::BUILTIN_S2P_SWEEP, '\n');
    ASSERT_EQ(lines.size(), 10u);  // nine lines and the empty piece after the last line feed
    EXPECT_EQ(lines[0], "! ZorvikMesa Sub-GHz SAW + Low-Noise Frontend 2-Port S-Parameter Sweep");
    EXPECT_EQ(lines[1], "# MHZ S DB R 50");
    for (size_t k = 2; k < 9; ++k) EXPECT_EQ(lines[k].size(), 69u) << lines[k];
    EXPECT_EQ(lines[2], "880.0   -4.20   135.0    8.10   -45.0   -34.0   110.0   -9.80   120.0");
    EXPECT_EQ(lines[6], "922.0  -11.10    68.0   18.40  -104.0   -38.4    62.0  -15.20    61.0");
    EXPECT_EQ(lines[9], "");
}

TEST(TouchstoneS2p, BuiltinSweepRows) {
    const auto rows = rf::read_touchstone_s2p_rows(rf::BUILTIN_S2P_SWEEP);
    ASSERT_EQ(rows.size(), 7u);
    const uint64_t kFreqs[] = {880'000, 895'000, 908'000, 915'000, 922'000, 935'000, 950'000};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(rows[k].freq_khz, kFreqs[k]);
    // The 915.0 MHz row; S12 is held in thousandths (amplitude 10), so its level reads -40.70 dB.
    const rf::S2pRow& r = rows[3];
    EXPECT_EQ(r.s11, (ComplexMilli{19, 184}));
    EXPECT_EQ(r.s11_match, (ComplexMilli{19, 184}));
    EXPECT_EQ(r.s21, (ComplexMilli{0, -9803}));
    EXPECT_EQ(r.s12, (ComplexMilli{2, 9}));
    EXPECT_EQ(r.s22, (ComplexMilli{32, 128}));
    EXPECT_EQ(r.s11_db_x100, -1460);
    EXPECT_EQ(r.s21_db_x100, 1980);
    EXPECT_EQ(r.s12_db_x100, -4070);
    // 880.0 MHz: the +8.10 dB gain at -45 degrees.
    EXPECT_EQ(rows[0].s21, (ComplexMilli{1793, -1793}));
    EXPECT_EQ(rows[0].s21_db_x100, 800);
}

// One-row texts: which rows are accepted and the frequency they land on.
TEST(TouchstoneS2p, RowReading) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        std::string_view text;
        size_t count;
        uint64_t freq_khz;
    };
    const Case kCases[] = {
        {"915 0 0 0 0 0 0 0 0\n", 1, 915'000},
        {"915 0 0 0 0 0 0 0\n", 0, 0},                 // eight numbers: too short
        {"915 0 0\n", 0, 0},                           // a 1-port row
        {"915 0 0 0 0 0 0 0 x\n", 0, 0},               // the ninth is no number
        {"915 0 0 0 0 0 0 0 1e3\n", 0, 0},             // exponents are no numbers here
        {"915 0 0 0 0 0 0 0 0 junk 7\n", 1, 915'000},  // a tenth token is ignored
        {"915 0 0 0 0 0 0 0 0 ! comment 1 2\n", 1, 915'000},
        {"# KHZ\r\n915 0 0 0 0 0 0 0 0\r\n", 1, 915},            // CR LF line ends
        {"# HZ\n915 0 0 0 0 0 0 0 0\n", 1, 1},                   // below 1 kHz becomes 1
        {"-915 0 0 0 0 0 0 0 0\n", 1, 1},                        // so does a negative frequency
        {"# GHZ\n9223372036854775 0 0 0 0 0 0 0 0\n", 1, kMax},  // saturates
        {"99999999999999999 0 0 0 0 0 0 0 0\n", 0, 0},           // past 64 bits once scaled: no number
        {"# RI R\n915 0 0 0 0 0 0 0 0\n", 1, 915'000},           // a lone R changes nothing
        {"915\u30000\u00a00 0 0 0 0 0 0\n", 1, 915'000},         // Unicode white space separates
        {"\xff\xfe 0 0 0 0 0 0 0 0\n", 0, 0},                    // bytes that are no text
        {"\xEF\xBB\xBF# KHZ\n915 0 0 0 0 0 0 0 0\n", 1, 915},    // one byte-order mark is skipped
        {"", 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto rows = rf::read_touchstone_s2p_rows(c.text);
        ASSERT_EQ(rows.size(), c.count);
        if (c.count == 1) {
            EXPECT_EQ(rows[0].freq_khz, c.freq_khz);
        }
    }
}

TEST(TouchstoneS2p, OptionLinesApplyToTheRowsThatFollow) {
    const auto rows = rf::read_touchstone_s2p_rows(
        "915 0.5 90 2 0 0.1 0 0.2 0\n"
        "# RI KHZ\n"
        "915 40 -40 2 0 0.1 0 0.2 0\n"
        "# DB\n"
        "915 -6 0 40 0 -20 0 -3 0\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].freq_khz, 915'000u);  // MHz and MA by default
    EXPECT_EQ(rows[0].s11, (ComplexMilli{0, 500}));
    EXPECT_EQ(rows[0].s21, (ComplexMilli{2000, 0}));
    EXPECT_EQ(rows[1].freq_khz, 915u);
    EXPECT_EQ(rows[1].s11, (ComplexMilli{32000, -32000}));    // RI clamps each part to 32.0 ...
    EXPECT_EQ(rows[1].s11_match, (ComplexMilli{995, -995}));  // ... and the match load to 0.995
    EXPECT_EQ(rows[1].s11_db_x100, 3310);                     // levels come from the unclamped values
    EXPECT_EQ(rows[2].s21, (ComplexMilli{32000, 0}));         // +40 dB taken as +30 dB
    EXPECT_EQ(rows[2].s21_db_x100, 3010);
}

TEST(TouchstoneS2p, RollettFactor) {
    struct Case {
        std::string_view row;
        int64_t k_x100;
        bool stable;
    };
    const Case kCases[] = {
        {"915 0 0 0 0 0 0 0 0", 9999, true},        // no transfer at all: K far above 1, clamped
        {"915 0.9 0 5 0 0.5 0 0.9 0", 44, false},   // K < 1 and |delta| > 1
        {"915 0.995 0 0 0 0 0 32 0", -999, false},  // K far below -1, clamped
        {"915 0.7 0 1 0 0.5 0 0.7 0", 2, false},    // K < 1 with |delta| < 1 (delta -0.01)
        {"915 0 0 2 0 1 0 0 0", 125, false},        // K >= 1 but |delta| = 2
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.row);
        const auto rows = rf::read_touchstone_s2p_rows(std::string("# RI\n") + std::string(c.row) + "\n");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rf::rollett_factor(rows[0]), (rf::RollettFactor{c.k_x100, c.stable}));
    }
    const auto builtin = rf::read_touchstone_s2p_rows(rf::BUILTIN_S2P_SWEEP);
    EXPECT_EQ(rf::rollett_factor(builtin[3]), (rf::RollettFactor{544, true}));  // delta (-111, 27), D2 13,050
    EXPECT_EQ(rf::rollett_factor(builtin[0]), (rf::RollettFactor{633, true}));
    EXPECT_EQ(rf::rollett_factor(builtin[6]), (rf::RollettFactor{524, true}));
}

const std::string kPi2 = "Pi-Network (Q=4): Shunt C1 5.6 pF + Series L 7.4 nH + Shunt C2 4.3 pF";
const std::string kT2 = "T-Network (Q=4): Series L1 6.2 nH + Shunt C 6.8 pF + Series L2 4.9 nH";
const std::string kDefaultNetlist =
    "* ZorvikMesa Ruza SPICE 50-Ohm Match Netlist @ 915.00 MHz\n"
    "* Load: 48.5+18.5j Ohm -> Matched VSWR 1.05:1 (-32.4 dB S11)\n"
    ".subckt zorvik_match_50 in out gnd\n"
    "C_shunt in gnd 0.6p\n"
    "C_series in out 17.6p\n"
    ".ends zorvik_match_50\n";

TEST(TouchstoneS2p, DefaultReport) {
    const auto r = rf::match_touchstone_s2p(rf::BUILTIN_S2P_SWEEP, 915'000);
    EXPECT_EQ(
        r.summary,
        "@ 915.00 MHz (.s2p): S11 -14.60 dB \u00b7 S21 Gain 19.80 dB \u00b7 S12 Isol -40.70 dB \u00b7 Rollett K = "
        "5.44 (UNCONDITIONALLY STABLE)");
    EXPECT_EQ(r.l_match, "Shunt C 0.6 pF (at 50 Ohm port) + Series C 17.6 pF");
    EXPECT_EQ(r.pi_match, kPi2);
    EXPECT_EQ(r.t_match, kT2);
    EXPECT_EQ(r.netlist, kDefaultNetlist);
    // The one-row text of the match: 915000 kHz, S11 0.019 + j0.184.
    EXPECT_EQ(rf::write_spice_match_netlist("# KHZ S RI R 50\n915000 0.019 0.184\n", 915'000), kDefaultNetlist);
}

TEST(TouchstoneS2p, NearestRow) {
    struct Case {
        uint64_t target_khz;
        std::string_view summary;
    };
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const Case kCases[] = {
        {880'000,
         "@ 880.00 MHz (.s2p): S11 -4.20 dB \u00b7 S21 Gain 8.00 dB \u00b7 S12 Isol -34.80 dB \u00b7 Rollett K = 6.33 "
         "(UNCONDITIONALLY STABLE)"},
        {950'000,
         "@ 950.00 MHz (.s2p): S11 -3.10 dB \u00b7 S21 Gain 4.10 dB \u00b7 S12 Isol -32.00 dB \u00b7 Rollett K = 5.24 "
         "(UNCONDITIONALLY STABLE)"},
        {0, "@ 880.00 MHz"},        // below the first row
        {887'500, "@ 880.00 MHz"},  // halfway between two rows: the earlier one
        {887'501, "@ 895.00 MHz"},
        {kMax, "@ 950.00 MHz"},  // above every row, without wrapping
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.target_khz);
        EXPECT_TRUE(rf::match_touchstone_s2p(rf::BUILTIN_S2P_SWEEP, c.target_khz).summary.starts_with(c.summary));
    }
    const auto r950 = rf::match_touchstone_s2p(rf::BUILTIN_S2P_SWEEP, 950'000);
    // 110.24+131.46j ohm: Q 2083, Rp 267,004 milliohms; the shunt C also cancels the
    // load's own susceptance.
    EXPECT_EQ(r950.l_match, "Shunt C 2.0 pF (across load) + Series L 17.4 nH");
    EXPECT_EQ(r950.netlist,
              "* ZorvikMesa Ruza SPICE 50-Ohm Match Netlist @ 950.00 MHz\n"
              "* Load: 110.2+131.5j Ohm -> Matched VSWR 1.05:1 (-32.4 dB S11)\n"
              ".subckt zorvik_match_50 in out gnd\n"
              "C_shunt out gnd 2.0p\n"
              "L_series in out 17.4n\n"
              ".ends zorvik_match_50\n");
}

// The match is of S11 at 50 ohm whatever reference the file names.
TEST(TouchstoneS2p, MatchIsAlwaysAt50Ohm) {
    const auto at50 = rf::match_touchstone_s2p("# RI R 50\n915 -0.333 0 2 0 0.01 0 0.1 0\n", 915'000);
    const auto at75 = rf::match_touchstone_s2p("# RI R 75\n915 -0.333 0 2 0 0.01 0 0.1 0\n", 915'000);
    EXPECT_EQ(at50, at75);
    EXPECT_EQ(at50.l_match, "Shunt C 3.4 pF (at 50 Ohm port) + Series L 4.3 nH");
}

TEST(TouchstoneS2p, OnePortFallback) {
    const auto m = rf::analyze_touchstone_s1p(rf::BUILTIN_S1P_SWEEP, 915'000);
    const auto r = rf::match_touchstone_s2p(rf::BUILTIN_S1P_SWEEP, 915'000);
    EXPECT_EQ(r.summary, "1-Port Fallback \u00b7 " + m.summary);
    EXPECT_EQ(r.l_match, "Shunt C 3.0 pF (at 50 Ohm port) + Series C 8.6 pF");
    EXPECT_EQ(r.pi_match, "Passive 1-Port (Q=3.0 Pi: 3.9 pF - 6.8 nH - 3.9 pF)");
    EXPECT_EQ(r.t_match, "Passive 1-Port (Q=3.0 T: 5.4 nH - 5.2 pF - 5.4 nH)");
    EXPECT_EQ(r.netlist, rf::write_spice_match_netlist(rf::BUILTIN_S1P_SWEEP, 915'000));
}

TEST(TouchstoneS2p, NothingToMatch) {
    for (const std::string_view text :
         {std::string_view(""), std::string_view("! only\n# RI\n915 x 0\n"), std::string_view("\xc3\x28 1 2 3\n")}) {
        SCOPED_TRACE(text);
        const auto r = rf::match_touchstone_s2p(text, 915'000);
        EXPECT_EQ(r.summary, "No valid Touchstone .s2p or .s1p rows parsed.");
        EXPECT_EQ(r.l_match, kDash);
        EXPECT_EQ(r.pi_match, kDash);
        EXPECT_EQ(r.t_match, kDash);
        EXPECT_EQ(r.netlist, "* Invalid Touchstone input.\n");
    }
}

// A row frequency too large for the one-row text to carry leaves the L-match without rows.
TEST(TouchstoneS2p, FrequencyBeyondTheOneRowText) {
    const auto r = rf::match_touchstone_s2p("# GHZ\n9223372036854775 0 0 0 0 0 0 0 0\n", 915'000);
    EXPECT_TRUE(r.summary.ends_with("(UNCONDITIONALLY STABLE)"));
    EXPECT_EQ(r.l_match, kDash + " + " + kDash);
    EXPECT_EQ(r.netlist, "* No valid Touchstone points supplied.\n");
}

TEST(SpiceNetlist, Lines) {
    struct Case {
        std::string_view text;
        std::string_view shunt_line;
        std::string_view series_line;
    };
    const Case kCases[] = {
        // Built-in 1-port sweep at 915 MHz (28.2+44.9j): a series capacitor, named as one.
        {rf::BUILTIN_S1P_SWEEP, "C_shunt in gnd 3.0p", "C_series in out 8.6p"},
        // 25 ohm: shunt C at the 50 ohm port, series L.
        {"# RI\n915 -0.333 0\n", "C_shunt in gnd 3.4p", "L_series in out 4.3n"},
        // 100 ohm: the shunt capacitor across the load.
        {"# RI\n915 0.333 0\n", "C_shunt out gnd 1.7p", "L_series in out 8.6n"},
        // 14.1-12.8j ohm.
        {"# RI\n915 -0.5 -0.3\n", "C_shunt in gnd 5.5p", "L_series in out 6.1n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::string netlist = rf::write_spice_match_netlist(c.text, 915'000);
        const auto lines = base::split_keep_empty(netlist, '\n');
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[2], ".subckt zorvik_match_50 in out gnd");
        EXPECT_EQ(lines[3], c.shunt_line);
        EXPECT_EQ(lines[4], c.series_line);
        EXPECT_EQ(lines[5], ".ends zorvik_match_50");
        EXPECT_EQ(lines[6], "");
    }
    EXPECT_EQ(rf::write_spice_match_netlist("", 915'000), "* No valid Touchstone points supplied.\n");
    EXPECT_EQ(rf::write_spice_match_netlist("! nothing\n", 915'000), "* No valid Touchstone points supplied.\n");
}

}  // namespace touchstone_s2p_test
}  // namespace
