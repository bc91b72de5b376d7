/*
 * Pins down how posture names are parsed and how a frame is divided into panes, chips and plots.
 * The layout tests compare studio_layout with worked pixel values, then feed its panes to the
 * geometry functions, so a change in the pane split also shows up in the plot tests. Frame sizes
 * are checked separately, both the strict form that can refuse a size and the form that brings any
 * size into range. Sizes are whole pixels, and many of the expected numbers depend on division
 * cutting off the fraction.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "studio/layout.hpp"
#include "studio/posture.hpp"

namespace {
namespace posture_layout_test {

using studio::FrameSize;
using studio::PixelRect;
using studio::Posture;

TEST(Posture, ParseNamesAndAliases) {
    struct Case {
        std::string_view name;
        Posture posture;
    };
    // Names that match nothing give Spectrum without an error, so a typing mistake does not show
    // up as a failure. The whole name has to match: an extra digit or hyphen is enough to miss.
    // The last entry is split into two literals because a hex escape would otherwise take the
    // following d as one more digit.
    constexpr Case kCases[] = {
        {"spectrum", Posture::Spectrum},
        {"smith", Posture::Smith},
        {"cowork", Posture::Cowork},
        {"frontier", Posture::Frontier},
        {"  SMITH \t", Posture::Smith},  // trimmed and lower-cased
        {"VNA", Posture::Smith},
        {"s1p", Posture::Smith},
        {"Collab", Posture::Cowork},
        {"DNA", Posture::Frontier},
        {"paradigm", Posture::Frontier},
        {"Quantum", Posture::Frontier},
        {"water", Posture::Spectrum},
        {"", Posture::Spectrum},
        {"SMITH CHART + VNA MATCH", Posture::Spectrum},  // a title is no name
        {"smith1", Posture::Spectrum},
        {"co-work", Posture::Spectrum},
        {"\xC2\xA0"
         "dna\xE2\x80\x83",
         Posture::Frontier},  // Unicode blanks are trimmed too
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(studio::parse_posture(c.name), c.posture);
    }
}

TEST(Posture, TableRowsMatchTheirValues) {
    // Asserted, not expected, because the loop below indexes four rows.
    ASSERT_EQ(studio::postures().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const auto& info = studio::postures()[i];
        // The enum value is also the row number, so reordering the table or the enum on its own
        // breaks this.
        EXPECT_EQ(static_cast<size_t>(info.posture), i);
        EXPECT_EQ(studio::parse_posture(info.key), info.posture);
        EXPECT_EQ(info.chip_region, "posture_" + std::string(info.key));
    }
    EXPECT_EQ(studio::posture_info(Posture::Smith).title, "SMITH CHART + VNA MATCH");
    EXPECT_EQ(studio::posture_info(Posture::Frontier).chip_label, "7-PARADIGM");
}

TEST(Layout, ReferenceLayouts) {
    struct Case {
        int32_t w, h;
        PixelRect panes[4];
        int32_t first_chip_x;
    };
    // Widths add up with margins and gutter of 12: 12 + 302 + 12 + 302 + 12 = 640. Heights do the
    // same below a top of 70: 70 + 200 + 12 + 186 + 12 = 480. The first chip keeps its distance
    // from the right edge: 640 - 238, 1280 - 878 and 1440 - 1038 are all 402.
    const Case kCases[] = {
        {640, 480, {{12, 70, 302, 200}, {326, 70, 302, 200}, {12, 282, 302, 186}, {326, 282, 302, 186}}, 238},
        {1280, 800, {{12, 70, 671, 367}, {695, 70, 573, 367}, {12, 449, 671, 339}, {695, 449, 573, 339}}, 878},
        {1440, 900, {{12, 70, 758, 419}, {782, 70, 646, 419}, {12, 501, 758, 387}, {782, 501, 646, 387}}, 1038},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto layout = studio::studio_layout(FrameSize{c.w, c.h});
        for (size_t n = 0; n < 4; ++n) EXPECT_EQ(layout.panes[n], c.panes[n]) << "pane " << n;
        EXPECT_EQ(layout.chips[0].x, c.first_chip_x);
    }
}

TEST(Layout, ChipsAt640) {
    const auto layout = studio::studio_layout(FrameSize{640, 480});
    // The chips have different widths but a constant gap of 10: 238 + 84 + 10 = 332, then 332 + 60
    // + 10 = 402 and 402 + 76 + 10 = 488.
    const PixelRect kChips[] = {{238, 22, 84, 26}, {332, 22, 60, 26}, {402, 22, 76, 26}, {488, 22, 100, 26}};
    for (size_t n = 0; n < 4; ++n) EXPECT_EQ(layout.chips[n], kChips[n]) << "chip " << n;
}

TEST(Layout, LeftColumnSwitchesAt960) {
    struct Case {
        int32_t w;
        int32_t left_w;
    };
    // Margins and gutter take 36 pixels. At 959 the left column is half of the remaining 923, cut
    // down to 461; one pixel wider it jumps to 498 of 924, about 54 percent.
    constexpr Case kCases[] = {{959, 461}, {960, 498}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(studio::studio_layout(FrameSize{c.w, 600}).panes[0].w, c.left_w);
    }
}

TEST(Layout, FrameSizeIsRaisedAndBounded) {
    struct Case {
        uint32_t w, h;
        bool ok;
        FrameSize composed;
    };
    // Small sides are raised to 640 and 480 independently, so 390x844 keeps its height, and that
    // counts as accepted. Large sizes are refused by the checked form and cut by the other: first
    // each side to 16384, then the height until the area fits. 8192x8193 becomes 8192x8192, again
    // 2^26 pixels.
    constexpr Case kCases[] = {
        {100, 100, true, {640, 480}},        {0, 0, true, {640, 480}},
        {390, 844, true, {640, 844}},        {1440, 900, true, {1440, 900}},
        {16384, 4096, true, {16384, 4096}},   // exactly 2^26 pixels
        {16384, 4097, false, {16384, 4096}},  // one row too many: height cut
        {16385, 480, false, {16384, 480}},    // one column beyond a side
        {8192, 8193, false, {8192, 8192}},   {4294967295u, 4294967295u, false, {16384, 4096}},  // no wrap-around
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto checked = studio::checked_frame_size(c.w, c.h);
        EXPECT_EQ(checked.has_value(), c.ok);
        if (checked) {
            EXPECT_EQ(*checked, c.composed);
        }
        // The composing form gives a usable size even where the checked form refuses, and the two
        // agree wherever both answer.
        EXPECT_EQ(studio::composed_frame_size(c.w, c.h), c.composed);
    }
}

TEST(Layout, SpectrumPlotAt640) {
    const auto layout = studio::studio_layout(FrameSize{640, 480});
    // The pane is {12, 70, 302, 200} with 12 rows. The plot is inset by 18 on both sides, so pw is
    // 302 - 36 = 266, and the waterfall begins 10 below the plot: 112 + 66 + 10 = 188.
    const auto g = studio::spectrum_plot_geometry(layout.panes[0], 12);
    EXPECT_EQ(g.x, 30);
    EXPECT_EQ(g.y, 112);
    EXPECT_EQ(g.pw, 266);
    EXPECT_EQ(g.ph, 66);
    EXPECT_EQ(g.d, 70);
    EXPECT_EQ(g.waterfall_top, 188);
    EXPECT_EQ(g.waterfall_height, 66);
    // 66 / 12 is exactly 5.5, and dividing by 64 is exact as well, so comparing floats for
    // equality is sound here.
    EXPECT_EQ(g.row_h, 5.5f);
    EXPECT_EQ(g.cell_w, 266.0f / 64.0f);
    // No rows still divides by one.
    EXPECT_EQ(studio::spectrum_plot_geometry(layout.panes[0], 0).row_h, 66.0f);
}

TEST(Layout, PaneGeometryAt1440) {
    const auto layout = studio::studio_layout(FrameSize{1440, 900});
    const auto disc = studio::constellation_geometry(layout.panes[1]);
    EXPECT_EQ(disc.cx, 782 + 323);
    EXPECT_EQ(disc.cy, 70 + 164 + 44);                         // (419 - 90) / 2 truncates
    EXPECT_EQ(disc.r, 154);                                    // (419 - 110) / 2 truncates
    EXPECT_EQ(studio::flow_card_width(layout.panes[2]), 231);  // (758 - 64) / 3
    const auto smith = studio::smith_chart_geometry(layout.panes[0]);
    EXPECT_EQ(smith.cx, 391);
    EXPECT_EQ(smith.cy, 289);  // (419 - 56) / 2 truncates
    EXPECT_EQ(smith.r, 165);   // (373 - 42) / 2 truncates
    const auto rl = studio::return_loss_geometry(layout.panes[1]);
    EXPECT_EQ(rl.x, 800);
    EXPECT_EQ(rl.pw, 610);
    EXPECT_EQ(rl.ph, 333);
    // Small panes keep their minimum radii and plot height.
    EXPECT_EQ(studio::constellation_geometry(PixelRect{0, 70, 100, 100}).r, 50);
    // Worked out from the size alone, a 100x100 pane would give a constellation radius of (100 -
    // 110) / 2, below zero, so the lower bounds are what keep the shapes drawable.
    EXPECT_EQ(studio::smith_chart_geometry(PixelRect{12, 70, 100, 100}).r, 60);
    // 86 pixels go to the surroundings: a height of 146 leaves just the minimum of 60, and 147 is
    // the first height to go above it.
    EXPECT_EQ(studio::return_loss_geometry(PixelRect{0, 70, 100, 146}).ph, 60);
    EXPECT_EQ(studio::return_loss_geometry(PixelRect{0, 70, 100, 147}).ph, 61);
}

}  // namespace posture_layout_test
}  // namespace
