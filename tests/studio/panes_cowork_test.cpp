/*
 * Checks the exact text drawn in the four panes of the cowork and frontier postures, glyph by
 * glyph. Expected strings, positions and colours are turned into glyphs with push_bitmap_text, so
 * the comparison covers wording, place and colour without a copy of the font. The tests first draw
 * single panes into fresh scenes, then build the whole posture and look for the same glyph runs in
 * pane order. Positions are partly offsets from studio_layout and partly fixed numbers that assume
 * where the first column and row begin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "rf/mission/presets.hpp"
#include "studio/layout.hpp"
#include "studio/palette.hpp"
#include "studio/panes.hpp"
#include "studio/panes_cowork.hpp"

namespace {
namespace panes_cowork_test {

using studio::FrameSize;
using studio::SdfGlyph;
using studio::SdfScene;

struct Text {
    int32_t x, y;
    uint32_t colour;
    std::string text;
};

std::vector<SdfGlyph> glyphs_of(const std::vector<Text>& texts) {
    SdfScene scene;
    for (const auto& t : texts) studio::push_bitmap_text(scene, t.x, t.y, t.colour, t.text);
    return scene.glyphs;
}

bool same_glyph(const SdfGlyph& a, const SdfGlyph& b) {
    return a.bitmap == b.bitmap && a.x == b.x && a.y == b.y && a.scale == b.scale && a.colour == b.colour;
}

// The four-iterator form of std::equal also compares lengths, so a missing or extra glyph at the
// end fails instead of being ignored.
bool same_glyphs(const std::vector<SdfGlyph>& a, const std::vector<SdfGlyph>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_glyph);
}

// Each pane's texts, exactly and nothing else.
using PaneTexts = std::array<std::vector<Text>, 4>;

// The fixed numbers are sums already worked out: with the first pane at (12, 70), x is 12 + 18 =
// 30 and the rows are 70 + 56 = 126 and 70 + 84 = 154. The lower panes add 56 and 84 to their own
// top, so at 640x480, where p[2].y is 282, they land on 338 and 366. If the first pane moves, the
// fixed numbers must be changed by hand.
PaneTexts cowork_texts(FrameSize size, std::string_view surface_line) {
    const auto p = studio::studio_layout(size).panes;
    return {{
        {{30, 126, studio::WHITE, std::string(surface_line)},
         {30, 154, studio::AMBER, "PEERS ONLINE: 4 (DESKTOP / TABLET / PHONE / AI)"}},
        {{p[1].x + 18, 126, studio::CYAN, "PENDING APPROVALS: 1 \u00b7 COMPLIANCE: PASS"},
         {p[1].x + 18, 154, studio::GREEN, "ESCROW 350 UJ -> SETTLED 72 UJ"}},
        {{30, p[2].y + 56, studio::WHITE, "COMMUTATIVE: TRUE \u00b7 TOMBSTONES: 0 B"},
         {30, p[2].y + 84, studio::CYAN, "WIRE DELTA: 5A5743470001000457C3"}},
        {{p[3].x + 18, p[3].y + 56, studio::AMBER,
          "ZORVIK-WAVE PARADIGM --MODE HOMOMORPHIC && ZORVIK-WAVE COWORK --ROOM HWY1-BIGSUR-MARLPIT"}},
    }};
}

PaneTexts frontier_texts(FrameSize size) {
    const auto p = studio::studio_layout(size).panes;
    const int32_t x3 = p[3].x + 18;
    // The four rows step by 22 from here. At 640x480 pane 3 starts at (326, 282), so they sit at x
    // 344 and y 332, 354, 376 and 398.
    const int32_t y3 = p[3].y + 50;
    return {{
        {{30, 126, studio::WHITE, "5'-TAGCGTCTCAGATGTACGCA-3'"}, {30, 154, studio::AMBER, "RUN 1 <= 3 \u00b7 50% GC"}},
        {{p[1].x + 18, 126, studio::WHITE, "S=2.774 (NONLOCAL > 2)"},
         {p[1].x + 18, 154, studio::CYAN, "QUBIT #3 FLIPPED -> SYNDROME S=4 REPAIRED"}},
        {{30, p[2].y + 56, studio::WHITE, "0 BITS (ZERO-TRUST RELAY)"},
         {30, p[2].y + 84, studio::GREEN, "ENC(6)+ENC(8) -> 14 == 14"}},  // the pane's run is seed 4, aux 5
        {{x3, y3, studio::GREY, "1. DNA \u2014 1.83 bits/nt \u00b7 <=3 Run \u00b7 50% GC"},
         {x3, y3 + 22, studio::GREY, "2. QUANTUM \u2014 2.00 bits/qubit \u00b7 CHSH S=2.828"},
         {x3, y3 + 44, studio::GREY, "3. THERMODYNAMIC \u2014 +8.4 dB SR Gain \u00b7 Sub-0 dB Lock"},
         {x3, y3 + 66, studio::GREY, "4. NEUROMORPHIC \u2014 3.55 bits/spike \u00b7 0.8% Duty Cycle"}},
    }};
}

// The whole posture: every pane's texts follow its own card and precede the next one.
void expect_contents_follow_cards(studio::Posture posture, FrameSize size, const PaneTexts& texts) {
    SdfScene scene;
    const auto layout = studio::studio_layout(size);
    studio::build_posture_panes(scene, posture, layout.panes, std::nullopt, size, rf::run_mission_preset(145));
    auto from = scene.glyphs.begin();
    for (size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const auto expected = glyphs_of(texts[n]);
        // Starting from the end of the previous match is what proves the order: a pane drawn
        // before its predecessor would not be found.
        const auto at = std::search(from, scene.glyphs.end(), expected.begin(), expected.end(), same_glyph);
        // A failure here leaves just this helper, so the calling test carries on, and the end
        // iterator is not advanced below.
        ASSERT_NE(at, scene.glyphs.end());
        EXPECT_GT(at, from);  // the pane's card (title and subtitle) comes first
        from = at + static_cast<ptrdiff_t>(expected.size());
    }
    EXPECT_EQ(from, scene.glyphs.end());  // the last pane's texts close the posture
}

TEST(CoworkPanes, RoomAndMergeTexts) {
    struct Case {
        FrameSize size;
        std::string_view surface_line;
    };
    const Case kCases[] = {
        {{1280, 800}, "SURFACE: DESKTOP (1280X800) \u00b7 4 PANES"},
        {{959, 800}, "SURFACE: TABLET (959X800) \u00b7 3 PANES"},
        {{640, 480}, "SURFACE: TABLET (640X480) \u00b7 3 PANES"},
    };
    const auto data = studio::build_cowork_pane_data();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.surface_line);
        const auto panes = studio::studio_layout(c.size).panes;
        const PaneTexts texts = cowork_texts(c.size, c.surface_line);
        for (size_t n = 0; n < 4; ++n) {
            SdfScene scene;
            studio::draw_cowork_pane(scene, n, panes, c.size, data);
            EXPECT_TRUE(same_glyphs(scene.glyphs, glyphs_of(texts[n]))) << "pane " << n;
            // same_glyphs looks at glyphs alone, so stray shapes have to be ruled out separately.
            EXPECT_TRUE(scene.rects.empty() && scene.lines.empty() && scene.circles.empty());
        }
        expect_contents_follow_cards(studio::Posture::Cowork, c.size, texts);
    }
    // Panes are numbered 0 to 3, so index 4 is the first one out of range and must draw nothing.
    SdfScene scene;
    studio::draw_cowork_pane(scene, 4, studio::studio_layout({1280, 800}).panes, {1280, 800}, data);
    EXPECT_TRUE(scene.glyphs.empty());
}

TEST(FrontierPanes, ParadigmTexts) {
    const auto data = studio::build_frontier_pane_data();
    for (const FrameSize size : {FrameSize{1280, 800}, FrameSize{640, 480}}) {
        SCOPED_TRACE(size.width);
        const auto panes = studio::studio_layout(size).panes;
        const PaneTexts texts = frontier_texts(size);
        for (size_t n = 0; n < 4; ++n) {
            SdfScene scene;
            studio::draw_frontier_pane(scene, n, panes, data);
            EXPECT_TRUE(same_glyphs(scene.glyphs, glyphs_of(texts[n]))) << "pane " << n;
        }
        expect_contents_follow_cards(studio::Posture::Frontier, size, texts);
    }
}

}  // namespace panes_cowork_test
}  // namespace
