#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "rf/mission/presets.hpp"
#include "rf/vna/touchstone.hpp"

namespace {
namespace touchstone_test {

using rf::analyze_touchstone_s1p;
using rf::LNetworkTopology;
using rf::SeriesElement;
using rf::TouchstonePoint;

constexpr uint64_t k915 = 915'000;
const std::string kEmDash = "\u2014";

TEST(Touchstone, BuiltinSweepAt915MHz) {
    const auto m = analyze_touchstone_s1p(rf::BUILTIN_S1P_SWEEP, k915);
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.point_count, 9u);
    ASSERT_EQ(m.points.size(), 9u);
    // The 915.0 MHz row: -5.12 dB at 86.0 degrees, amplitude 554.
    EXPECT_EQ(m.points[4], (TouchstonePoint{915'000, 38, 552, -510, 347, 2820, 4487}));
    EXPECT_EQ(m.points[0].freq_khz, 880'000u);
    EXPECT_EQ(m.points[8].freq_khz, 950'000u);
    EXPECT_EQ(m.freq_khz, 915'000u);
    EXPECT_EQ(m.s11_db_x100, -510);
    EXPECT_EQ(m.vswr_x100, 347u);
    EXPECT_EQ(m.r_ohm_x100, 2820);
    EXPECT_EQ(m.x_ohm_x100, 4487);
    EXPECT_EQ(m.matched_s11_db_x100, -3240);
    EXPECT_EQ(m.matched_vswr_x100, 105u);
    EXPECT_EQ(m.topology, LNetworkTopology::ShuntCSeriesArm);
    EXPECT_EQ(m.series_element, SeriesElement::Capacitor);
    EXPECT_EQ(m.shunt_text, "Shunt C 3.0 pF (at 50 Ohm port)");
    EXPECT_EQ(m.series_text, "Series C 8.6 pF");
    EXPECT_EQ(m.summary,
              "@ 915.00 MHz: Load 28.2+44.9j Ohm (VSWR 3.47:1) -> Shunt Source C + Series Arm (Shunt C 3.0 pF "
              "(at 50 Ohm port), Series C 8.6 pF) achieves matched VSWR 1.05:1 (-32.4 dB S11).");
}

TEST(Touchstone, TextsWithoutRowsGiveTheNoneResult) {
    using namespace std::string_view_literals;
    const std::string_view kTexts[] = {
        ""sv,
        "! only a comment\n! and another\n",
        "# MHZ S DB R 50\n",
        "\n\n   \n\t\r\n",
        "915 -5\n",                                 // two numbers
        "915 abc 86\n915 -5 1e3\n",                 // a non-numeric token among the first three
        "\xff\xfe\x80 \xc3\n\x00\x01\x02 1 2 3"sv,  // bytes that are no text
        "915.0.1 -5 86\n",
        "99999999999999999 0 0\n",  // past the 64-bit range once scaled by 1000
    };
    for (const std::string_view text : kTexts) {
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        const auto m = analyze_touchstone_s1p(text, 433'920);
        EXPECT_FALSE(m.valid);
        EXPECT_EQ(m.topology, LNetworkTopology::None);
        EXPECT_EQ(m.series_element, SeriesElement::None);
        EXPECT_EQ(m.shunt_text, kEmDash);
        EXPECT_EQ(m.series_text, kEmDash);
        EXPECT_EQ(m.summary, "No valid Touchstone S1P rows found.");
        EXPECT_TRUE(m.points.empty());
        EXPECT_EQ(m.point_count, 0u);
        EXPECT_EQ(m.freq_khz, 433'920u);
        EXPECT_EQ(m.s11_db_x100, 0);
        EXPECT_EQ(m.vswr_x100, 9999u);
        EXPECT_EQ(m.r_ohm_x100, 0);
        EXPECT_EQ(m.x_ohm_x100, 0);
        EXPECT_EQ(m.matched_s11_db_x100, 0);
        EXPECT_EQ(m.matched_vswr_x100, 9999u);
    }
}

// One-row texts and the point they give.
TEST(Touchstone, RowReading) {
    struct Case {
        const char* text;
        TouchstonePoint point;
    };
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const Case kCases[] = {
        // Frequencies land in kHz whatever the unit; below 1 kHz becomes 1.
        {"# HZ RI\n915 0 0\n", {1, 0, 0, -6000, 100, 5000, 0}},
        {"# GHZ RI\n0.915 0 0\n", {915'000, 0, 0, -6000, 100, 5000, 0}},
        {"# KHZ RI\n915.5 0 0\n", {915, 0, 0, -6000, 100, 5000, 0}},
        {"# RI\n-915 0 0\n", {1, 0, 0, -6000, 100, 5000, 0}},
        {"# GHZ RI\n9223372036854775 0 0\n", {kMax, 0, 0, -6000, 100, 5000, 0}},  // saturates
        // MA (the default format) clamps the magnitude to 0.995; RI clamps each part.
        {"915 1.2 0\n", {915'000, 995, 0, 0, 19900, 1'995'000, 0}},
        {"915 -0.5 0\n", {915'000, 0, 0, -6000, 100, 5000, 0}},
        {"# RI\n915 1.5 -2\n", {915'000, 995, -995, 290, 19900, 10, -10049}},  // |gamma| > 1: R held at 10
        // DB: 0 dB at 0 degrees is total reflection.
        {"# DB\n915 0 0\n", {915'000, 1000, 0, 0, 19900, 10, 0}},
        // The 25 ohm load.
        {"# RI\n915 -0.333 0\n", {915'000, -333, 0, -950, 199, 2501, 0}},
        // Lower-case keywords; R 75 and R 0.5 set the reference resistance; R last changes nothing.
        {"# mhz ri r 75\n915 0 0\n", {915'000, 0, 0, -6000, 100, 7500, 0}},
        {"# RI R 0.5\n915 0 0\n", {915'000, 0, 0, -6000, 100, 100, 0}},
        {"# RI R -75\n915 0 0\n", {915'000, 0, 0, -6000, 100, 100, 0}},
        {"# RI R\n915 0 0\n", {915'000, 0, 0, -6000, 100, 5000, 0}},
        {"# RI R ohms\n915 0 0\n", {915'000, 0, 0, -6000, 100, 5000, 0}},
        // A fourth column is ignored, a trailing comment dropped, CR LF endings trimmed.
        {"# RI\n915 0 0 junk 7\n", {915'000, 0, 0, -6000, 100, 5000, 0}},
        {"# RI ! options\r\n915 0 0 ! matched\r\n", {915'000, 0, 0, -6000, 100, 5000, 0}},
        // Unicode white space separates columns too.
        {"# RI\n915\u30000\u00a00\n", {915'000, 0, 0, -6000, 100, 5000, 0}},
        // One leading UTF-8 byte-order mark is skipped, so the option line still applies;
        // a second one makes the line no option line (the row then reads as MA).
        {"\xEF\xBB\xBF# RI\n915 -0.333 0\n", {915'000, -333, 0, -950, 199, 2501, 0}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF# RI\n915 -0.333 0\n", {915'000, 0, 0, -6000, 100, 5000, 0}},
        // Angles far outside one turn reduce like any other angle.
        {"915 0.5 86\n", {915'000, 35, 498, -600, 299, 3183, 4223}},
        {"915 0.5 36000086\n", {915'000, 35, 498, -600, 299, 3183, 4223}},
        {"915 0.5 -35914\n", {915'000, 35, 498, -600, 299, 3183, 4223}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto m = analyze_touchstone_s1p(c.text, k915);
        ASSERT_TRUE(m.valid);
        ASSERT_EQ(m.points.size(), 1u);
        EXPECT_EQ(m.points[0], c.point);
    }
}

TEST(Touchstone, LaterOptionLinesApplyToTheRowsThatFollow) {
    const auto m = analyze_touchstone_s1p("# RI\n915 0 0\n# KHZ R 75\n915 0 0\n# MA\n1 0 0\n", k915);
    ASSERT_EQ(m.points.size(), 3u);
    EXPECT_EQ(m.points[0].freq_khz, 915'000u);
    EXPECT_EQ(m.points[0].r_ohm_x100, 5000);
    EXPECT_EQ(m.points[1].freq_khz, 915u);
    EXPECT_EQ(m.points[1].r_ohm_x100, 7500);
    EXPECT_EQ(m.points[2].r_ohm_x100, 7500);
}

TEST(Touchstone, NearestRow) {
    const char* kRows = "# RI\n900 0 0\n910 0.1 0\n920 0.2 0\n";
    struct Case {
        uint64_t target_khz;
        uint64_t freq_khz;
    };
    constexpr Case kCases[] = {
        {905'000, 900'000},  // halfway: the earlier row
        {915'000, 910'000},  // halfway again
        {915'001, 920'000},
        {0, 900'000},  // below the first row
        {1, 900'000},
        {950'000, 920'000},  // above every row
        {std::numeric_limits<uint64_t>::max(), 920'000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.target_khz);
        const auto m = analyze_touchstone_s1p(kRows, c.target_khz);
        EXPECT_EQ(m.freq_khz, c.freq_khz);
    }
}

TEST(Touchstone, NetworkDesign) {
    struct Case {
        const char* text;
        LNetworkTopology topology;
        SeriesElement series_element;
        const char* shunt;
        const char* series;
    };
    const Case kCases[] = {
        // The 25 ohm load: Q 999, Xsh 50,050, t 24,984.
        {"# RI\n915 -0.333 0\n", LNetworkTopology::ShuntCSeriesArm, SeriesElement::Inductor,
         "Shunt C 3.4 pF (at 50 Ohm port)", "Series L 4.3 nH"},
        // Low resistance, large inductive reactance: t < 0.
        {rf::BUILTIN_S1P_SWEEP.data(), LNetworkTopology::ShuntCSeriesArm, SeriesElement::Capacitor,
         "Shunt C 3.0 pF (at 50 Ohm port)", "Series C 8.6 pF"},
        // Matched: RLm equals R0m, Rp raised to R0m + 100, Q 44.
        {"# RI\n915 0 0\n", LNetworkTopology::SeriesLShuntC, SeriesElement::Inductor, "Shunt C 0.1 pF (across load)",
         "Series L 0.3 nH"},
        // 50 + j300 ohm: Q 6000, Rp 1,850,000; the shunt C also cancels the load's
        // susceptance, (6000·50,000 + 1000·300,000)·10^16 / (915,000·6,283,000·Rp·50,000).
        {"# RI\n915 0.9 0.3\n", LNetworkTopology::SeriesLShuntC, SeriesElement::Inductor,
         "Shunt C 1.1 pF (across load)", "Series L 52.1 nH"},
        // 50.00-3.10j ohm: the truncated Q 61 falls just short of 1000·|XLm|/RLm, so the
        // numerator is negative (-50,000): the capacitor is 0, never a wrapped value.
        {"# RI\n915 0.001 -0.031\n", LNetworkTopology::SeriesLShuntC, SeriesElement::Inductor,
         "Shunt C 0.0 pF (across load)", "Series L 0.5 nH"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto m = analyze_touchstone_s1p(c.text, k915);
        EXPECT_EQ(m.topology, c.topology);
        EXPECT_EQ(m.series_element, c.series_element);
        EXPECT_EQ(m.shunt_text, c.shunt);
        EXPECT_EQ(m.series_text, c.series);
    }
    EXPECT_EQ(analyze_touchstone_s1p("# RI\n915 -0.333 0\n", k915).summary,
              "@ 915.00 MHz: Load 25.0+0.0j Ohm (VSWR 1.99:1) -> Shunt Source C + Series Arm (Shunt C 3.4 pF "
              "(at 50 Ohm port), Series L 4.3 nH) achieves matched VSWR 1.05:1 (-32.4 dB S11).");
}

// The printed texts of the closed sets, one table each.
TEST(Touchstone, TopologyAndSeriesElementTexts) {
    EXPECT_EQ(rf::l_network_topology_text(LNetworkTopology::None), "none");
    EXPECT_EQ(rf::l_network_topology_text(LNetworkTopology::SeriesLShuntC), "Series Source L + Shunt Load C");
    EXPECT_EQ(rf::l_network_topology_text(LNetworkTopology::ShuntCSeriesArm), "Shunt Source C + Series Arm");
    EXPECT_EQ(rf::series_element_text(SeriesElement::Inductor).label, "Series L");
    EXPECT_EQ(rf::series_element_text(SeriesElement::Inductor).unit, "nH");
    EXPECT_EQ(rf::series_element_text(SeriesElement::Capacitor).label, "Series C");
    EXPECT_EQ(rf::series_element_text(SeriesElement::Capacitor).unit, "pF");
}

// Values far outside any real sweep still give a complete, valid result.
TEST(Touchstone, ExtremeValuesStayDefined) {
    const char* kTexts[] = {
        "# GHZ RI\n9223372036854775 0.5 0.5\n",        "# RI R 9223372036854775\n915 0.9 0.3\n",
        "# RI R 9223372036854775\n0.001 -0.99 -0.3\n", "# RI R 9223372036854775\n9223372036854775 0.99 0.01\n",
        "# DB\n915 922337203685477 922337203685477\n", "# DB\n915 -922337203685477 -922337203685477\n",
        "# HZ MA\n-9223372036854775 0.5 10\n",
    };
    for (const char* text : kTexts) {
        for (uint64_t target : {uint64_t{0}, k915, std::numeric_limits<uint64_t>::max()}) {
            SCOPED_TRACE(testing::Message() << text << " @ " << target);
            const auto m = analyze_touchstone_s1p(text, target);
            ASSERT_TRUE(m.valid);
            EXPECT_GE(m.r_ohm_x100, 10);
            EXPECT_GE(m.vswr_x100, 100u);
            EXPECT_LE(m.vswr_x100, 19900u);
            EXPECT_NE(m.topology, LNetworkTopology::None);
            EXPECT_TRUE(m.summary.starts_with("@ ")) << m.summary;
        }
    }
}

}  // namespace touchstone_test
}  // namespace
