/*
 * Checks the studio's drawing at two levels. The ComposeFrame tests mostly render whole RGBA
 * frames and compare pixels, digests and hit regions, while the Panes tests mostly inspect the
 * rectangles, lines, circles and glyphs queued in a scene before any pixel exists. Scenes come
 * from posture_scene, which turns a tick into a level, the level into a mission snapshot, and the
 * snapshot into pane primitives. Primitives are picked out by colour, width or radius, so a
 * styling change in the panes can break a count here even when the layout is unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "base/digest.hpp"
#include "rf/mission/presets.hpp"
#include "studio/compose.hpp"
#include "studio/palette.hpp"
#include "studio/panes.hpp"

namespace {
namespace compose_test {

using studio::FrameSize;
using studio::Posture;
using studio::SdfScene;

// True when the scene holds the glyphs of `text` pushed at (x, y) in `colour`, in order.
bool has_text(const SdfScene& scene, int32_t x, int32_t y, uint32_t colour, std::string_view text) {
    // The expected glyphs come from the same push_bitmap_text call the text is assumed to use, so
    // the check pins position, colour and wording but not the shape or spacing of the font.
    SdfScene expected;
    studio::push_bitmap_text(expected, x, y, colour, text);
    const auto same = [](const studio::SdfGlyph& a, const studio::SdfGlyph& b) {
        return a.bitmap == b.bitmap && a.x == b.x && a.y == b.y && a.scale == b.scale && a.colour == b.colour;
    };
    // The glyphs must be adjacent in the scene's list, so a line pushed in several pieces matches
    // only if nothing was pushed in between and the pieces land where one push would put them.
    return std::search(scene.glyphs.begin(), scene.glyphs.end(), expected.glyphs.begin(), expected.glyphs.end(),
                       same) != scene.glyphs.end();
}

// Builds the pane primitives alone, without rasterising. The default tick of 0 selects level 145,
// which is why tests can compare such a scene with run_mission_preset(145).
SdfScene posture_scene(Posture posture, FrameSize size, uint32_t tick = 0, std::optional<uint32_t> focus = {}) {
    SdfScene scene;
    const auto layout = studio::studio_layout(size);
    const auto snapshot = rf::run_mission_preset(studio::snapshot_level(tick));
    studio::build_posture_panes(scene, posture, layout.panes, focus, size, snapshot);
    return scene;
}

// Takes the whole list and casts the signed result of std::count_if, so that counts compare with
// unsigned literals and size() without mixing signs.
template <typename List, typename Pred>
size_t count_if(const List& list, Pred pred) {
    return static_cast<size_t>(std::count_if(list.begin(), list.end(), pred));
}

TEST(ComposeFrame, SmallSizesAreRaisedAndHitRegionsAreInOrder) {
    const auto frame = studio::compose_frame(100, 100, Posture::Spectrum, std::nullopt, 0);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 480);
    // 640 x 480 pixels at 4 bytes each is 1,228,800. The check is fatal so that the alpha scan
    // below runs on a buffer of known size.
    ASSERT_EQ(frame.rgba.size(), 1'228'800u);
    EXPECT_EQ(frame.digest, base::blake3_digest(frame.rgba));
    // Starts at byte 3 and steps by 4 to visit the alpha bytes only; i / 4 turns the byte index
    // back into a pixel number. The fatal check stops at the first bad pixel instead of reporting
    // thousands.
    for (size_t i = 3; i < frame.rgba.size(); i += 4) ASSERT_EQ(frame.rgba[i], 255) << "pixel " << i / 4;

    // The buttons are 10 px apart: 238 + 84 + 10 = 332. The panes keep 12 px between them and at
    // the right and bottom edges: 326 + 302 + 12 = 640 and 282 + 186 + 12 = 480.
    const studio::HitRegion kHits[] = {
        {"posture_spectrum", "posture_spectrum", 238, 22, 84, 26},
        {"posture_smith", "posture_smith", 332, 22, 60, 26},
        {"posture_cowork", "posture_cowork", 402, 22, 76, 26},
        {"posture_frontier", "posture_frontier", 488, 22, 100, 26},
        {"pane_0", "focus_pane_0", 12, 70, 302, 200},
        {"pane_1", "focus_pane_1", 326, 70, 302, 200},
        {"pane_2", "focus_pane_2", 12, 282, 302, 186},
        {"pane_3", "focus_pane_3", 326, 282, 302, 186},
    };
    // Fatal because the loop indexes eight entries. Comparing by index also fixes the order, not
    // just the set of regions.
    ASSERT_EQ(frame.hits.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(frame.hits[i], kHits[i]) << "hit " << i;
}

TEST(ComposeFrame, WorkedPixels) {
    struct Case {
        int32_t x, y;
        uint8_t r, g, b;
    };
    constexpr Case kCases[] = {
        {0, 0, 12, 20, 33},    // the bare background at a grid corner, outside every primitive's bounds
        {1, 1, 9, 16, 27},     // and beside it, off the grid
        {40, 120, 7, 11, 20},  // deep inside the PSD well, above the traces: the opaque well colour
    };
    for (const Posture posture : {Posture::Spectrum, Posture::Smith}) {
        const auto frame = studio::compose_frame(640, 480, posture, std::nullopt, 0);
        for (const auto& c : kCases) {
            if (posture == Posture::Smith && c.x == 40) continue;  // no PSD well in the smith posture
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
            // Rows are stored top to bottom with no padding, 4 bytes per pixel: (40, 120) is pixel
            // 120 * 640 + 40 = 76,840, so its red byte is at 307,360.
            const size_t at = (static_cast<size_t>(c.y) * 640 + static_cast<size_t>(c.x)) * 4;
            EXPECT_EQ(frame.rgba[at], c.r);
            EXPECT_EQ(frame.rgba[at + 1], c.g);
            EXPECT_EQ(frame.rgba[at + 2], c.b);
            EXPECT_EQ(frame.rgba[at + 3], 255);
        }
    }
}

TEST(ComposeFrame, DigestDependsOnlyOnWhatIsShown) {
    struct Case {
        Posture posture;
        // True when the frames for ticks 0 and 1 must differ; false demands that they are
        // identical.
        bool shows_tick;
    };
    constexpr Case kCases[] = {
        {Posture::Spectrum, true},  // the SNR text and the spectrum follow the level
        {Posture::Smith, false},    // the sweep does not depend on the level
        {Posture::Cowork, false},
        {Posture::Frontier, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.posture));
        const auto t0 = studio::compose_frame(640, 480, c.posture, std::nullopt, 0);
        const auto again = studio::compose_frame(640, 480, c.posture, std::nullopt, 0);
        const auto t5 = studio::compose_frame(640, 480, c.posture, std::nullopt, 5);
        const auto t1 = studio::compose_frame(640, 480, c.posture, std::nullopt, 1);
        EXPECT_EQ(t0.rgba, again.rgba);
        EXPECT_EQ(t0.digest, again.digest);
        EXPECT_EQ(t0.digest, t5.digest);  // the level repeats every five clicks
        // Comparing two booleans tests both directions: a posture marked false fails if its
        // picture starts to follow the level, and one marked true fails if it stops doing so.
        EXPECT_EQ(t0.digest != t1.digest, c.shows_tick);
    }
    // The level's cycle wraps at the end of the counter's range as well.
    EXPECT_EQ(studio::snapshot_level(0), 145u);
    // The level rises by 5 per tick, so ticks 0 to 4 give 145, 150, 155, 160 and 165 before it
    // starts again.
    EXPECT_EQ(studio::snapshot_level(4), 165u);
    EXPECT_EQ(studio::snapshot_level(4294967295u), 145u);  // 2^32 - 1 is a multiple of 5
    // The equalities above would also hold if the posture were ignored for the three
    // tick-independent cases, so two postures are compared directly.
    const auto postures_differ = studio::compose_frame(640, 480, Posture::Smith, std::nullopt, 0);
    EXPECT_NE(postures_differ.digest, studio::compose_frame(640, 480, Posture::Spectrum, std::nullopt, 0).digest);
}

// Pixels of a rectangle grown by `margin`, clipped to the frame.
bool same_pixels_in(const studio::RenderedFrame& a, const studio::RenderedFrame& b, const studio::PixelRect& r,
                    int32_t margin) {
    // Both bounds are clamped to the frame and the end is exclusive. The limits come from a alone,
    // so b must have the same dimensions. A rectangle with no pixels left after clipping counts as
    // equal.
    for (int32_t y = std::max(r.y - margin, 0); y < std::min(r.y + r.h + margin, a.height); ++y) {
        const auto row = static_cast<size_t>(y) * static_cast<size_t>(a.width) * 4;
        const auto from = row + static_cast<size_t>(std::max(r.x - margin, 0)) * 4;
        const auto to = row + static_cast<size_t>(std::min(r.x + r.w + margin, a.width)) * 4;
        // Only the part of the row inside the rectangle is compared. For the pane at x 12 with
        // width 302 and margin 0, that is bytes 48 up to 1256 of each row.
        if (!std::equal(a.rgba.begin() + static_cast<ptrdiff_t>(from), a.rgba.begin() + static_cast<ptrdiff_t>(to),
                        b.rgba.begin() + static_cast<ptrdiff_t>(from)))
            return false;
    }
    return true;
}

TEST(ComposeFrame, FocusDrawsOnlyThatPane) {
    const auto none = studio::compose_frame(640, 480, Posture::Smith, std::nullopt, 0);
    const auto seven = studio::compose_frame(640, 480, Posture::Smith, 7u, 0);
    const auto two = studio::compose_frame(640, 480, Posture::Smith, 2u, 0);
    EXPECT_EQ(none.digest, seven.digest);  // a value above 3 focuses nothing
    // Fatal, since the per-pane comparisons below say nothing if focusing pane 2 left the frame
    // unchanged.
    ASSERT_NE(none.digest, two.digest);
    const auto panes = studio::studio_layout(FrameSize{640, 480}).panes;
    // With margin 0 the gaps between panes are not examined. The focused card's glow has radius 10
    // and the gap is 12 px, so the neighbours' own pixels should stay the same.
    EXPECT_TRUE(same_pixels_in(none, two, panes[0], 0));
    EXPECT_TRUE(same_pixels_in(none, two, panes[1], 0));
    EXPECT_TRUE(same_pixels_in(none, two, panes[3], 0));
    EXPECT_FALSE(same_pixels_in(none, two, panes[2], 0));

    // The focused card wears the accent border and glow; the others keep the plain one.
    SdfScene scene;
    studio::draw_pane(scene, panes[2], true, "L-NETWORK", "SUB", studio::GREEN);
    studio::draw_pane(scene, panes[3], false, "CONDUITS", "SUB", studio::CYAN);
    // Each draw_pane call adds two rectangles, the card and then its title chip, so indices 0 and
    // 1 belong to the focused pane and 2 and 3 to the plain one.
    ASSERT_EQ(scene.rects.size(), 4u);
    EXPECT_EQ(scene.rects[0].border, studio::GREEN);
    EXPECT_EQ(scene.rects[0].border_width, 2.0f);
    EXPECT_EQ(scene.rects[0].glow, studio::pack_rgba(52, 211, 153, 70));
    EXPECT_EQ(scene.rects[0].glow_radius, 10.0f);
    EXPECT_EQ(scene.rects[2].border, studio::pack_rgba(34, 51, 79, 255));
    EXPECT_EQ(scene.rects[2].border_width, 1.2f);
    EXPECT_EQ(scene.rects[2].glow_radius, 0.0f);
    // Title chip: 8 px per title byte plus 14, fill the accent divided by 5.
    EXPECT_EQ(scene.rects[1].x, 24.0f);
    // L-NETWORK has 9 bytes, giving a chip 86 px wide that runs from x 24 to 110.
    EXPECT_EQ(scene.rects[1].w, 8.0f * 9 + 14);
    // The division drops the remainder: 52, 211 and 153 become 10, 42 and 30, while alpha stays
    // 255.
    EXPECT_EQ(scene.rects[1].fill, studio::pack_rgba(10, 42, 30, 255));
    EXPECT_TRUE(has_text(scene, 12 + 19, 282 + 16, studio::GREEN, "L-NETWORK"));
    // The subtitle's position depends on the title length: 12 + 72 + 28 = 112, which is 2 px past
    // the end of the chip. A longer title pushes it right by 8 px per byte.
    EXPECT_TRUE(has_text(scene, 12 + 8 * 9 + 28, 282 + 16, studio::WHITE, "SUB"));
}

TEST(Panes, SpectrumPlotsAt640) {
    const SdfScene scene = posture_scene(Posture::Spectrum, FrameSize{640, 480});
    // PSD well at (30, 112), 266 x 66.
    const auto well = std::find_if(scene.rects.begin(), scene.rects.end(),
                                   [](const auto& r) { return r.fill == studio::WELL; });
    // Must hold before the iterator is read. The search returns the first rectangle with the well
    // colour, so the PSD well has to be queued ahead of any other well.
    ASSERT_NE(well, scene.rects.end());
    EXPECT_EQ(well->x, 30.0f);
    EXPECT_EQ(well->y, 112.0f);
    EXPECT_EQ(well->w, 266.0f);
    EXPECT_EQ(well->h, 66.0f);

    // 63 spectrum and 63 floor segments spanning the plot width.
    EXPECT_EQ(count_if(scene.lines, [](const auto& l) { return l.colour == studio::CYAN && l.width == 2.2f; }), 63u);
    // Width and colour together tell the two traces apart from other lines; 63 segments join 64
    // points.
    EXPECT_EQ(count_if(scene.lines, [](const auto& l) { return l.colour == studio::AMBER && l.width == 1.4f; }), 63u);
    const auto first = std::find_if(scene.lines.begin(), scene.lines.end(),
                                    [](const auto& l) { return l.width == 2.2f; });
    EXPECT_EQ(first->x0, 30.0f);

    // Waterfall: 12 rows of 64 cells, rows 5.5 px high from y = 188.
    std::vector<studio::SdfRect> cells;
    // Cells are recognised as the square-cornered, borderless rectangles. Another rectangle of
    // that style in this posture would be collected too and break the 12 * 64 = 768 count.
    std::copy_if(scene.rects.begin(), scene.rects.end(), std::back_inserter(cells),
                 [](const auto& r) { return r.radius == 0.0f && r.border_width == 0.0f; });
    ASSERT_EQ(cells.size(), 768u);
    EXPECT_EQ(cells[0].x, 30.0f);
    EXPECT_EQ(cells[0].y, 188.0f);
    // The column pitch is 266 / 64 = 4.15625 px, and each cell is 0.4 px wider than that, so it
    // overlaps its right-hand neighbour. Heights do the same: 5.5 + 0.4 = 5.9.
    EXPECT_EQ(cells[0].w, 266.0f / 64.0f + 0.4f);
    EXPECT_EQ(cells[0].h, 5.9f);
    // Cells are queued row by row, so index 64 opens the second row at 188 + 5.5, and index 767 =
    // 11 * 64 + 63 closes the last one at 248.5.
    EXPECT_EQ(cells[64].y, 193.5f);
    EXPECT_EQ(cells[767].y, 188.0f + 11.0f * 5.5f);
    EXPECT_EQ(cells[1].x, 266.0f / 64.0f + 30.0f);

    // 48 constellation points; four flowgraph connectors, amber in row 0 and green in row 1.
    EXPECT_EQ(count_if(scene.circles, [](const auto& c) { return c.r == 3.4f && c.fill == studio::CYAN; }), 48u);
    std::vector<uint32_t> connectors;
    // Collected in queue order, so the comparison checks both the number of connectors and that
    // row 0 is drawn before row 1. Three cards in a row need two connectors.
    for (const auto& l : scene.lines)
        if (l.width == 2.0f) connectors.push_back(l.colour);
    EXPECT_EQ(connectors, (std::vector<uint32_t>{studio::AMBER, studio::AMBER, studio::GREEN, studio::GREEN}));
    EXPECT_EQ(count_if(scene.rects, [](const auto& r) { return r.radius == 7.0f; }), 6u);  // two rows of three cards
}

TEST(Panes, SpectrumTextsFollowTheSnapshot) {
    const FrameSize size{1440, 900};
    const auto layout = studio::studio_layout(size);
    const auto& p1 = layout.panes[1];
    struct Case {
        uint32_t tick;
        std::string_view snr;
    };
    // The SNR is the level divided by ten, so tick 5 is back at the 14.5 dB of tick 0.
    constexpr Case kCases[] = {{0, "SNR 14.5 dB"}, {1, "SNR 15.0 dB"}, {4, "SNR 16.5 dB"}, {5, "SNR 14.5 dB"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tick);
        const SdfScene scene = posture_scene(Posture::Spectrum, size, c.tick);
        const std::string line = std::string(c.snr) + " \u00b7 BAUD 5468 \u00b7 CFAR 61 PJ \u00b7 BIT-EXACT";
        EXPECT_TRUE(has_text(scene, p1.x + 18, 70 + p1.h - 26, studio::GREEN, line));
    }

    // Level 145 is what tick 0 selects, so this snapshot holds the values drawn in the scene built
    // on the next line.
    const auto snapshot = rf::run_mission_preset(145);
    const SdfScene scene = posture_scene(Posture::Spectrum, size);
    const auto& p3 = layout.panes[3];
    EXPECT_TRUE(has_text(scene, p3.x + 18, p3.y + 48, studio::GREEN,
                         "SIGMF COMPLIANCE: " + std::string(rf::check_status_text(snapshot.sigmf.code)) + " (" +
                             snapshot.sigmf.hw + ")"));
    EXPECT_TRUE(has_text(scene, p3.x + 18, p3.y + p3.h - 26, studio::CYAN,
                         "BLAKE3: " + snapshot.digest_hex.substr(0, 20) + ".."));
    // Every dissected field gets its row, also below the pane.
    const auto& fields = snapshot.frame.fields;
    EXPECT_EQ(count_if(scene.rects, [](const auto& r) { return r.radius == 5.0f && r.h == 30.0f; }), fields.size());
    for (size_t k = 0; k < fields.size(); ++k) {
        // Rows are 30 px high at a pitch of 36, leaving 6 px between them; field 2 has its text at
        // p3.y + 105 + 72.
        const auto dy = static_cast<int32_t>(36 * k);
        EXPECT_TRUE(has_text(scene, p3.x + 26, p3.y + 105 + dy, studio::GREY,
                             "[" + fields[k].range + "] " + fields[k].name + ": " + fields[k].value))
            << "field " << k;
    }
    const auto& p2 = layout.panes[2];
    EXPECT_TRUE(has_text(scene, 30, p2.y + p2.h - 26, studio::GREEN, snapshot.flowgraph.verdict));
}

TEST(Panes, SmithPlotsTheBuiltInSweep) {
    const FrameSize size{1280, 800};
    const SdfScene scene = posture_scene(Posture::Smith, size);
    const auto snapshot = rf::run_mission_preset(145);
    ASSERT_EQ(snapshot.touchstone.points.size(), 9u);
    // Nine sweep points are joined by eight segments. The width is not tested, so any other amber
    // line in this posture would change the count.
    EXPECT_EQ(count_if(scene.lines, [](const auto& l) { return l.colour == studio::AMBER; }), 8u);
    // Also eight, but for another reason than the segments: one of the nine points has no amber
    // marker of this radius.
    EXPECT_EQ(count_if(scene.circles, [](const auto& c) { return c.fill == studio::AMBER && c.r == 3.5f; }), 8u);
    EXPECT_EQ(count_if(scene.lines, [](const auto& l) { return l.colour == studio::CYAN && l.width == 2.5f; }), 8u);

    const auto layout = studio::studio_layout(size);
    const auto chart = studio::smith_chart_geometry(layout.panes[0]);
    const auto centre = std::find_if(scene.circles.begin(), scene.circles.end(),
                                     [](const auto& c) { return c.fill == studio::GREEN; });
    ASSERT_NE(centre, scene.circles.end());
    EXPECT_EQ(centre->cx, static_cast<float>(chart.cx));
    EXPECT_EQ(centre->r, 6.0f);
    EXPECT_EQ(centre->stroke, studio::WHITE);
    // The first marker sits on the first sweep point.
    const auto marker = std::find_if(scene.circles.begin(), scene.circles.end(),
                                     [](const auto& c) { return c.fill == studio::AMBER; });
    const float r = static_cast<float>(chart.r);
    // The reflection value is stored in thousandths and scaled by the chart radius, so 500 would
    // lie half a radius right of the centre. The equality is exact, so the arithmetic must round
    // as the pane code does.
    EXPECT_EQ(marker->cx, static_cast<float>(chart.cx) +
                              static_cast<float>(snapshot.touchstone.points[0].gamma_re_x1000) / 1000.0f * r);

    const auto& p1 = layout.panes[1];
    const auto& p2 = layout.panes[2];
    const auto& m = snapshot.touchstone;
    EXPECT_TRUE(has_text(scene, p1.x + 18, 70 + p1.h - 26, studio::GREEN,
                         "TARGET 915 MHZ MATCHED VSWR: 1.05:1 (-32.4 DB S11)"));
    // Topology, shunt and series are read from the snapshot, so these lines follow the data,
    // whereas the VSWR line above is compared with a fixed string.
    EXPECT_TRUE(has_text(scene, 30, p2.y + 54, studio::AMBER,
                         "TOPOLOGY: " + std::string(rf::l_network_topology_text(m.topology))));
    EXPECT_TRUE(has_text(scene, 30, p2.y + 82, studio::CYAN, "SHUNT : " + m.shunt_text));
    EXPECT_TRUE(has_text(scene, 30, p2.y + 106, studio::CYAN, "SERIES: " + m.series_text));
    EXPECT_TRUE(has_text(scene, layout.panes[3].x + 18, layout.panes[3].y + 54 + 26 * 3, studio::CYAN,
                         "SOAPY / SCPI : ZERO-COPY DMA PORT READY"));
}

TEST(Panes, CoworkFormFactorFollowsWidth) {
    struct Case {
        int32_t w;
        std::string_view device;
        std::string_view subtitle;
        int32_t panes;
    };
    // Widths 960 and 959 sit on either side of the switch from four panes to three.
    constexpr Case kCases[] = {
        {1280, "desktop", "4-PANE INTEGER BSP DOCK", 4},
        {960, "desktop", "4-PANE INTEGER BSP DOCK", 4},
        {959, "tablet", "SPLIT-STAGE HERO + 2-UP + CO-WORK RAIL", 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.w);
        const auto& form = studio::cowork_form_factor(c.w);
        EXPECT_EQ(form.device, c.device);
        EXPECT_EQ(form.panes, c.panes);
        const SdfScene scene = posture_scene(Posture::Cowork, FrameSize{c.w, 800});
        // The offset follows the title chip rule for an 11-byte title: 12 + 88 + 28 = 128.
        EXPECT_TRUE(has_text(scene, 12 + 8 * 11 + 28, 70 + 16, studio::WHITE, c.subtitle));
    }
}

// Covers both ends of the colour scale and one point between. Inputs near the int32 limits must be
// clamped or widened before the scale's offset is applied, as 2147483647 + 10200 does not fit in
// 32 bits. The s in the table is the position within a band: -8000 lies 2200 / 3400 = 0.647 of the
// way from -10200 to -6800, below the hot band's start at 0.72.
TEST(Panes, WaterfallHeat) {
    struct Case {
        int32_t cdb;
        uint8_t r, g, b;
    };
    constexpr Case kCases[] = {
        {-20000, 10, 22, 48},  // clamped to the cold end
        {-10200, 10, 22, 48},
        {-8000, 38, 193, 231},  // middle band: s = 0.8029...
        // Hot end: in single precision (1 - 0.72f) / 0.28f is just below 1, so every
        // channel stops one short of its band's top.
        {-6800, 249, 239, 39},
        {0, 249, 239, 39},
        {2147483647, 249, 239, 39},  // no overflow at the extremes
        {-2147483647 - 1, 10, 22, 48},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.cdb);
        EXPECT_EQ(studio::waterfall_heat(c.cdb), studio::pack_rgba(c.r, c.g, c.b, 255));
    }
}

}  // namespace compose_test
}  // namespace
