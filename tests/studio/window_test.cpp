/*
 * Feeds presses, window sizes and small hand-made frames to the studio window functions and
 * compares the state they leave behind. A press is set up by writing the cursor position and hit
 * regions into a GuiApp, then calling click_gui_app, which may change posture, focus and tick in
 * that same object. The regions come from a composed frame or are written by hand, so no window is
 * opened here. The last tests cover frame size limits and the packing of RGBA bytes into 32-bit
 * words.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "studio/compose.hpp"
#include "studio/window.hpp"

namespace {
namespace window_test {

using studio::GuiApp;
using studio::HitRegion;
using studio::PixelSize;
using studio::Posture;

std::vector<HitRegion> hits_1440x900() {
    return studio::compose_frame(1440, 900, Posture::Spectrum, std::nullopt, 0).hits;
}

// Each row is one press on a fresh application with the hit regions of a 1440x900 frame
// (chips at x 1038, 1132, 1202, 1288, y 22..47; panes 0 = (12, 70, 758, 419), 2 = (12, 501, 758, 387)).
TEST(Window, ClicksOnAFreshApp) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, scale;
        bool hit;
        Posture posture;
        std::optional<uint32_t> focus;
    };
    // The rows pin the order of lookup: the cursor times the scale is tried first, the raw cursor
    // second. (570, 15) at scale 2 becomes (1140, 30) and hits, though the raw point lies in no
    // region; (1140, 30) at scale 2 becomes (2280, 60), outside the frame, so the raw point
    // decides.
    const Case kCases[] = {
        {1140, 30, 1.0, true, Posture::Smith, std::nullopt},
        {1132, 22, 1.0, true, Posture::Smith, std::nullopt},      // left and top edges hit
        {1191, 47, 1.0, true, Posture::Smith, std::nullopt},      // last pixel inside
        {1192, 30, 1.0, false, Posture::Spectrum, std::nullopt},  // x + w misses
        {1140, 48, 1.0, false, Posture::Spectrum, std::nullopt},  // y + h misses
        {1210, 30, 1.0, true, Posture::Cowork, std::nullopt},
        {1300, 40, 1.0, true, Posture::Frontier, std::nullopt},
        {20, 510, 1.0, true, Posture::Spectrum, 2u},
        {5, 5, 1.0, false, Posture::Spectrum, std::nullopt},
        {570, 15, 2.0, true, Posture::Smith, std::nullopt},         // scaled (1140, 30) hits SMITH
        {20, 80, 2.0, true, Posture::Spectrum, 0u},                 // scaled (40, 160) pane 0 first
        {605, 15, 2.0, true, Posture::Cowork, std::nullopt},        // scaled (1210, 30)
        {1140, 30, 2.0, true, Posture::Smith, std::nullopt},        // scaled misses, unscaled hits
        {3e12, 3e12, 1.0, false, Posture::Spectrum, std::nullopt},  // saturates, no wrap
        {-3e12, 30, 1.0, false, Posture::Spectrum, std::nullopt},
        {kNaN, kNaN, 1.0, false, Posture::Spectrum, std::nullopt},  // NaN is 0: outside
        {20, 80, kNaN, true, Posture::Spectrum, 0u},                // scaled NaN is (0, 0); unscaled hits
    };
    const auto hits = hits_1440x900();
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " scale " << c.scale);
        GuiApp app;
        // The regions are copied into a new GuiApp for each row, so the tick can only be 0 or 1
        // afterwards.
        app.hits = hits;
        app.cursor_x = c.x;
        app.cursor_y = c.y;
        EXPECT_EQ(studio::click_gui_app(app, c.scale), c.hit);
        EXPECT_EQ(app.posture, c.posture);
        EXPECT_EQ(app.focus, c.focus);
        EXPECT_EQ(app.tick, c.hit ? 1u : 0u);
    }
}

TEST(Window, ClickSequenceKeepsFocusAndCounts) {
    GuiApp app;
    app.hits = hits_1440x900();
    // Captures the one app by reference, so posture, focus and tick carry over from press to
    // press.
    auto press = [&](double x, double y) {
        app.cursor_x = x;
        app.cursor_y = y;
        return studio::click_gui_app(app, 1.0);
    };
    EXPECT_TRUE(press(1140, 30));
    EXPECT_TRUE(press(1140, 30));  // the same chip again still counts
    EXPECT_EQ(app.posture, Posture::Smith);
    EXPECT_EQ(app.tick, 2u);
    EXPECT_TRUE(press(20, 510));
    EXPECT_TRUE(press(1210, 30));  // a posture change keeps the focus
    EXPECT_EQ(app.focus, 2u);
    EXPECT_EQ(app.posture, Posture::Cowork);
    EXPECT_FALSE(press(5, 5));
    // Two presses on one chip, one on a pane and one on another chip make four; the miss adds
    // nothing.
    EXPECT_EQ(app.tick, 4u);

    // The counter is unsigned and wraps, so the next hit takes it from its largest value to 0.
    app.tick = 0xFFFFFFFFu;
    EXPECT_TRUE(press(20, 80));
    EXPECT_EQ(app.tick, 0u);
    EXPECT_EQ(app.focus, 0u);
}

TEST(Window, ClickBeforeTheFirstFrameDoesNothing) {
    GuiApp app;
    app.cursor_x = 1140;
    app.cursor_y = 30;
    EXPECT_FALSE(studio::click_gui_app(app, 1.0));
    EXPECT_EQ(app.tick, 0u);
}

TEST(Window, OtherActionsChangeNothingButCount) {
    GuiApp app;
    // Both regions contain (5, 5), yet one press counts once.
    app.hits = {HitRegion{"logo", "open_logo", 0, 0, 10, 10}, HitRegion{"pane_9", "focus_pane_9", 0, 0, 100, 100}};
    app.cursor_x = 5;
    app.cursor_y = 5;
    EXPECT_TRUE(studio::click_gui_app(app, 1.0));
    EXPECT_EQ(app.posture, Posture::Spectrum);
    EXPECT_EQ(app.focus, std::nullopt);
    EXPECT_EQ(app.tick, 1u);
}

TEST(Window, FrameSizes) {
    struct Case {
        std::optional<PixelSize> inner;
        PixelSize frame;
    };
    // Each side has its own minimum, 640 and 480: 639x481 becomes 640x481, with the height
    // untouched. No size at all gives 1440x900.
    const Case kCases[] = {
        {std::nullopt, {1440, 900}},       {PixelSize{1440, 900}, {1440, 900}}, {PixelSize{1920, 1080}, {1920, 1080}},
        {PixelSize{500, 300}, {640, 480}}, {PixelSize{0, 0}, {640, 480}},       {PixelSize{639, 481}, {640, 481}},
    };
    for (const auto& c : kCases) EXPECT_EQ(studio::gui_frame_size(c.inner), c.frame);
}

TEST(Window, PacksRgbaAsXrgbWithPitchAndCrop) {
    studio::RenderedFrame frame;
    frame.width = 3;
    frame.height = 2;
    frame.rgba = {0x11, 0x22, 0x33, 255, 0x44, 0x55, 0x66, 255, 0x77, 0x88, 0x99, 255,
                  0xAA, 0xBB, 0xCC, 255, 0xDD, 0xEE, 0xFF, 255, 0x01, 0x02, 0x03, 255};
    std::vector<uint32_t> buffer(2 * 4, 0xDEADBEEF);  // 4 words a row: one word of padding
    studio::pack_frame_xrgb(frame, 3, buffer.data(), 16, 3, 2);
    // Red lands in bits 16 to 23 and alpha is dropped: 0x11, 0x22, 0x33, 255 becomes 0x00112233.
    // The padding word must keep its old value.
    EXPECT_EQ(buffer, (std::vector<uint32_t>{0x112233, 0x445566, 0x778899, 0xDEADBEEF, 0xAABBCC, 0xDDEEFF, 0x010203,
                                             0xDEADBEEF}));

    std::vector<uint32_t> small(2, 0);
    studio::pack_frame_xrgb(frame, 3, small.data(), 4, 1, 2);  // only the first column
    EXPECT_EQ(small, (std::vector<uint32_t>{0x112233, 0xAABBCC}));

    // Nine rows at this pitch would need 36 words and the buffer has 12, so the copy must stop at
    // the frame's 3x2. Row 1 starts at word 4; row 2 would start at word 8 and stays zero.
    std::vector<uint32_t> tall(4 * 3, 0);
    studio::pack_frame_xrgb(frame, 3, tall.data(), 16, 9, 9);  // asks for more than the frame has
    EXPECT_EQ(tall[4], 0xAABBCCu);
    EXPECT_EQ(tall[8], 0u);
}

}  // namespace window_test
}  // namespace
