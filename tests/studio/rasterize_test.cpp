/*
 * Tests the scene rasterizer by comparing its output byte for byte with a slow reference written
 * in this same file. The reference works out a clipped box per primitive, lists the primitives for
 * each 16x16 tile, then blends them pixel by pixel over a computed background. Other tests check
 * chosen pixels by hand, so that an error shared by both would still be noticed. The scenes range
 * from one shape to studio-like views, real posture panes and random shapes, with workspace reuse
 * across sizes. Because bytes must match exactly, the order of float operations in the reference
 * matters.
 */
#include "studio/rasterize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "base/number_text.hpp"
#include "rf/mission/presets.hpp"
#include "studio/layout.hpp"
#include "studio/panes.hpp"

namespace studio {
namespace {
namespace rasterize_test {

// A plain reference rasterizer: every pixel, every primitive of each kind in push order,
// straight from the per-pixel formulas. A primitive applies to a pixel when its clipped
// box touches the pixel's 16x16 tile (`gated`), or everywhere (`!gated`); for shapes
// with sizes that make sense the two agree.
struct RefBox {
    int64_t x_lo, y_lo, x_hi, y_hi;
};

// The box is half open: low edges round down, high edges round up. Just the high edges are capped
// at the frame, so a shape beyond the right side ends with x_lo >= x_hi and counts as empty. For a
// frame 64 wide, 70 to 90 becomes 70 to 64. The conversion has to saturate because scenes may hold
// coordinates such as 1e30, which no int64_t can take.
RefBox ref_clip(double x_lo, double y_lo, double x_hi, double y_hi, int64_t w, int64_t h) {
    const auto lo = [](double v) { return std::max<int64_t>(base::saturate_cast<int64_t>(std::floor(v)), 0); };
    const auto hi = [](double v, int64_t cap) {
        return std::min(std::max<int64_t>(base::saturate_cast<int64_t>(std::ceil(v)), 0), cap);
    };
    return {lo(x_lo), lo(y_lo), hi(x_hi, w), hi(y_hi, h)};
}

bool touches_tile(const RefBox& b, int64_t px, int64_t py) {
    // Without this, an empty box such as 5 to 5 would still pass the division test below and claim
    // tile 0.
    if (b.x_lo >= b.x_hi || b.y_lo >= b.y_hi) return false;
    const int64_t tx = px / 16, ty = py / 16;
    // The high edge is exclusive, so 1 is taken off before dividing: a box from 0 to 16 covers
    // tile 0 alone, while 16 / 16 would add tile 1.
    return b.x_lo / 16 <= tx && tx <= (b.x_hi - 1) / 16 && b.y_lo / 16 <= ty && ty <= (b.y_hi - 1) / 16;
}

// Channels are whole numbers because each blend rounds its result before the next one starts.
// Keeping fractions between primitives would give different bytes wherever translucent shapes
// overlap.
struct RefPixel {
    int r, g, b;
};

// The colour holds red in its low byte, then green and blue; its alpha byte is not read here
// because the caller has already worked it into a.
void ref_blend(RefPixel& p, uint32_t colour, float a) {
    // Very faint contributions are dropped, not rounded. Alpha 1 at full coverage is about 0.0039
    // and still blends, but at a quarter coverage it is about 0.00098 and leaves the pixel alone.
    if (a <= 0.001f) return;
    const auto ch = [a](int src, int dst) {
        // Written as two products and a sum, in float. The shorter form dst + (src - dst) * a is
        // equal on paper but can round differently.
        const float v = static_cast<float>(src) * a + static_cast<float>(dst) * (1.0f - a);
        return static_cast<int>(std::clamp(std::round(v), 0.0f, 255.0f));
    };
    p.r = ch(colour & 0xFF, p.r);
    p.g = ch(colour >> 8 & 0xFF, p.g);
    p.b = ch(colour >> 16 & 0xFF, p.b);
}

// Gives 0 to 255, not 0 to 1; the callers divide by 255 themselves. Where they do so differs
// between shapes, and moving the division can change the last bit of the factor.
float alpha_of(uint32_t colour) { return static_cast<float>(colour >> 24); }

// Runs in three stages: boxes, lists per tile, then pixels. With gated false the boxes are ignored
// and all primitives are tried at all pixels, which shows whether a shape paints outside the tiles
// its box touches.
std::vector<uint8_t> reference_rasterize(const SdfScene& scene, uint32_t width, uint32_t height, bool gated) {
    const int64_t W = width, H = height;
    std::vector<RefBox> rect_boxes, circle_boxes, line_boxes, glyph_boxes;
    for (const auto& s : scene.rects) {
        // A negative glow radius must not shrink the box, so it counts as 0. The extra 2 pixels
        // leave room for the soft edge.
        const float grow = std::max(s.glow_radius, 0.0f) + 2.0f;
        rect_boxes.push_back(ref_clip(s.x - grow, s.y - grow, s.x + s.w + grow, s.y + s.h + grow, W, H));
    }
    for (const auto& s : scene.circles) {
        // The stroke reaches out by half its width, so adding all of it is generous. A negative
        // radius can make grow negative, as with r = -4 and stroke -3 giving -5; the box then
        // turns inside out and the circle is skipped when gated.
        const float grow = s.r + s.stroke_width + 2.0f;
        circle_boxes.push_back(ref_clip(s.cx - grow, s.cy - grow, s.cx + grow, s.cy + grow, W, H));
    }
    for (const auto& s : scene.lines) {
        const float grow = s.width + 2.0f;
        line_boxes.push_back(ref_clip(std::min(s.x0, s.x1) - grow, std::min(s.y0, s.y1) - grow,
                                      std::max(s.x0, s.x1) + grow, std::max(s.y0, s.y1) + grow, W, H));
    }
    for (const auto& s : scene.glyphs) {
        // Computed in 64 bits, because 8 times a large scale does not fit in 32. A scale of 0 or
        // less gives an empty box.
        const int64_t cell = int64_t{8} * s.scale;
        glyph_boxes.push_back({std::max<int64_t>(s.x, 0), std::max<int64_t>(s.y, 0),
                               std::min(std::max<int64_t>(s.x + cell, 0), W),
                               std::min(std::max<int64_t>(s.y + cell, 0), H)});
    }
    // Per tile and kind, the primitives that apply there, in push order.
    const int64_t tiles_x = (W + 15) / 16, tiles_y = (H + 15) / 16;
    // The position in this array is the drawing order, and the pixel loop reads the lists by the
    // same index: 0 rects, 1 circles, 2 lines, 3 glyphs.
    const std::vector<RefBox>* kind_boxes[4] = {&rect_boxes, &circle_boxes, &line_boxes, &glyph_boxes};
    std::vector<std::array<std::vector<size_t>, 4>> lists(static_cast<size_t>(tiles_x * tiles_y));
    for (int64_t ty = 0; ty < tiles_y; ++ty) {
        for (int64_t tx = 0; tx < tiles_x; ++tx) {
            for (int kind = 0; kind < 4; ++kind) {
                const auto& boxes = *kind_boxes[kind];
                auto& list = lists[static_cast<size_t>(ty * tiles_x + tx)][kind];
                for (size_t i = 0; i < boxes.size(); ++i) {
                    // The tile's corner pixel stands for the whole tile, since touches_tile gives
                    // the same answer for all its pixels. Indices are added in rising order, which
                    // keeps the push order within a kind.
                    if (!gated || touches_tile(boxes[i], tx * 16, ty * 16)) list.push_back(i);
                }
            }
        }
    }

    std::vector<uint8_t> out(static_cast<size_t>(W * H * 4));
    const float wf = static_cast<float>(width), hf = static_cast<float>(height);
    for (int64_t py = 0; py < H; ++py) {
        for (int64_t px = 0; px < W; ++px) {
            // The background is sampled at the pixel's corner, while the shapes below use its
            // centre. The brightest point is at half the width and 42 percent of the height.
            const float fx = static_cast<float>(px) / wf - 0.5f;
            const float fy = static_cast<float>(py) / hf - 0.42f;
            const float c = std::max(0.0f, 1.0f - 1.4f * (fx * fx + fy * fy));
            const bool grid = px % 32 == 0 || py % 32 == 0;
            const auto bg = [&](float base, float scale, float extra) {
                const float v = base + scale * c + (grid ? extra : 0.0f);
                // The cast cuts off the fraction, unlike the rounding in ref_blend. At pixel (0,
                // 0) of a 640x480 frame c is about 0.403, so blue is 21 + 17 * 0.403 + 6 = 33.85
                // and becomes 33.
                return static_cast<int>(std::clamp(v, 0.0f, 255.0f));
            };
            RefPixel p{bg(7.0f, 6.0f, 3.0f), bg(12.0f, 10.0f, 4.0f), bg(21.0f, 17.0f, 6.0f)};
            const float sx = static_cast<float>(px) + 0.5f, sy = static_cast<float>(py) + 0.5f;
            const auto& tile_lists = lists[static_cast<size_t>((py / 16) * tiles_x + px / 16)];
            for (const size_t i : tile_lists[0]) {
                const SdfRect& s = scene.rects[i];
                const float hw = s.w * 0.5f, hh = s.h * 0.5f;
                // Distance from the centre, less the half size without the corner. When the radius
                // is larger than the half size, the subtracted part stops at 0 and the shape
                // becomes a disc of that radius.
                const float qx = std::fabs(sx - (s.x + hw)) - std::max(hw - s.radius, 0.0f);
                const float qy = std::fabs(sy - (s.y + hh)) - std::max(hh - s.radius, 0.0f);
                // Signed distance to the rounded outline: negative inside, 0 on the edge, positive
                // outside. The first term handles points inside the inner box, the square root
                // those beyond it.
                const float d = std::min(std::max(qx, qy), 0.0f) +
                                std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) +
                                          std::max(qy, 0.0f) * std::max(qy, 0.0f)) -
                                s.radius;
                // The glow lies strictly outside the outline and is drawn before the fill, so the
                // soft edge of the fill blends over it. It fades with the square: halfway out, t
                // is 0.5 and the strength a quarter.
                if (s.glow_radius > 0.0f && 0.0f < d && d < s.glow_radius) {
                    const float t = 1.0f - d / s.glow_radius;
                    ref_blend(p, s.glow, std::min(t * t, 1.0f) * alpha_of(s.glow) / 255.0f);
                }
                if (d < 1.0f) {
                    // Coverage is full from d = -0.5 inwards and gone at d = 0.5, a ramp one pixel
                    // wide centred on the outline.
                    const float k = std::clamp(0.5f - d, 0.0f, 1.0f);
                    ref_blend(p, s.fill, alpha_of(s.fill) / 255.0f * k);
                    if (s.border_width > 0.0f && d >= -0.5f - s.border_width) {
                        // The border lies inside the outline, over the fill. With a width of 1.2,
                        // band rises from 0 at d = -1.7 to 1 at d = -0.7. Multiplying by k gives
                        // the outer side the same soft edge as the fill.
                        const float band = std::min(std::max(d + s.border_width + 0.5f, 0.0f), 1.0f);
                        ref_blend(p, s.border, std::clamp(k * band, 0.0f, 1.0f) * alpha_of(s.border) / 255.0f);
                    }
                }
            }
            for (const size_t i : tile_lists[1]) {
                const SdfCircle& s = scene.circles[i];
                const float dist = std::sqrt((sy - s.cy) * (sy - s.cy) + (sx - s.cx) * (sx - s.cx));
                if (alpha_of(s.fill) != 0.0f && dist < s.r + 0.8f) {
                    ref_blend(p, s.fill, alpha_of(s.fill) / 255.0f * std::clamp(s.r + 0.5f - dist, 0.0f, 1.0f));
                }
                // Both conditions leave the pixel as it is: a ring without width or without alpha
                // draws nothing, even though e alone could give partial coverage near the radius.
                if (s.stroke_width > 0.0f && alpha_of(s.stroke) != 0.0f) {
                    // The ring is centred on the radius, half its width on either side. Its ramp
                    // uses 0.75 where the fill uses 0.5, so strokes and lines come out slightly
                    // wider than their nominal size.
                    const float e = std::fabs(dist - s.r) - 0.5f * s.stroke_width;
                    if (e < 1.0f)
                        ref_blend(p, s.stroke, alpha_of(s.stroke) / 255.0f * std::clamp(0.75f - e, 0.0f, 1.0f));
                }
            }
            for (const size_t i : tile_lists[2]) {
                const SdfLine& s = scene.lines[i];
                const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
                const float len2 = dx * dx + dy * dy;
                // t is the nearest point along the segment, held to 0..1 so the ends are round. A
                // segment shorter than a thousandth of a pixel uses its start point, which avoids
                // dividing by zero.
                const float t = len2 > 0.000001f ? std::clamp(((sy - s.y0) * dy + (sx - s.x0) * dx) / len2, 0.0f, 1.0f)
                                                 : 0.0f;
                const float ny = sy - s.y0 - dy * t, nx = sx - s.x0 - dx * t;
                const float e = std::sqrt(ny * ny + nx * nx) - 0.5f * s.width;
                if (e < 1.0f) ref_blend(p, s.colour, alpha_of(s.colour) / 255.0f * std::clamp(0.75f - e, 0.0f, 1.0f));
            }
            for (const size_t i : tile_lists[3]) {
                const SdfGlyph& s = scene.glyphs[i];
                const int64_t u = px - s.x, v = py - s.y, cell = int64_t{8} * s.scale;
                // This also protects the divisions below: with a scale of 0 or less, cell is at
                // most 0, so u >= cell holds for all u that are not negative and the glyph is
                // skipped. The ungated mode relies on it because no box filters the glyph out
                // first.
                if (u < 0 || v < 0 || u >= cell || v >= cell) continue;
                const int64_t row = v / s.scale, column = u / s.scale;
                // Row 0 is the low byte of the bitmap, and the leftmost column is bit 7 of its
                // byte. Dots are either fully on or off, with no soft edge.
                if ((s.bitmap >> (8 * row) & 0xFF) >> (7 - column) & 1)
                    ref_blend(p, s.colour, alpha_of(s.colour) / 255.0f);
            }
            uint8_t* o = out.data() + (py * W + px) * 4;
            o[0] = static_cast<uint8_t>(p.r);
            o[1] = static_cast<uint8_t>(p.g);
            o[2] = static_cast<uint8_t>(p.b);
            // The frame comes out opaque whatever the alphas of the shapes were.
            o[3] = 255;
        }
    }
    return out;
}

// Does not check x against the width; a value past the edge would silently read from the next row.
std::array<uint8_t, 4> pixel_at(std::span<const uint8_t> rgba, uint32_t width, uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// First differing pixel, for a readable failure.
std::string first_difference(std::span<const uint8_t> a, std::span<const uint8_t> b, uint32_t width) {
    if (a.size() != b.size()) return "sizes differ";
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            const size_t px = i / 4;
            return "pixel (" + std::to_string(px % width) + ", " + std::to_string(px / width) + ") byte " +
                   std::to_string(i % 4) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
        }
    }
    return "";
}

TEST(Rasterize, BackgroundAtTheWorkedPixels) {
    const SdfScene empty;
    const auto rgba = rasterize_scene(empty, 640, 480);
    ASSERT_EQ(rgba.size(), 640u * 480 * 4);
    EXPECT_EQ(pixel_at(rgba, 640, 0, 0), (std::array<uint8_t, 4>{12, 20, 33, 255}));  // a grid pixel
    EXPECT_EQ(pixel_at(rgba, 640, 1, 1), (std::array<uint8_t, 4>{9, 16, 27, 255}));
    // Grid lines run along every 32nd column and row only.
    EXPECT_EQ(pixel_at(rgba, 640, 32, 1)[0], pixel_at(rgba, 640, 31, 1)[0] + 3);
    EXPECT_EQ(pixel_at(rgba, 640, 1, 64)[2], pixel_at(rgba, 640, 1, 63)[2] + 6);
    // Ties the reference to the same output as the hand-worked pixels above, before the later
    // tests rely on it.
    EXPECT_TRUE(std::ranges::equal(reference_rasterize(empty, 640, 480, true), rgba));
}

TEST(Rasterize, SizesAndBufferChecks) {
    SdfScene scene;
    push_rect(scene, SdfRect{.x = 2, .y = 2, .w = 30, .h = 30, .fill = pack_rgba(200, 0, 0, 255)});
    // The sizes sit around the tile size of 16: less than one tile, exactly one, and one pixel
    // over, where the last tile is a single pixel wide.
    for (const auto& [w, h] : {std::pair{1u, 1u}, {17u, 3u}, {16u, 16u}, {33u, 47u}}) {
        const auto rgba = rasterize_scene(scene, w, h);
        ASSERT_EQ(rgba.size(), size_t{w} * h * 4);
        EXPECT_TRUE(std::ranges::equal(rgba, reference_rasterize(scene, w, h, true))) << w << "x" << h;
    }
    EXPECT_TRUE(rasterize_scene(scene, 0, 5).empty());
    RasterWorkspace ws;
    // One byte short of the 400 needed. The call must refuse it and leave the contents alone,
    // which the 7 below stands for.
    std::vector<uint8_t> wrong(10 * 10 * 4 - 1, 7);
    EXPECT_FALSE(rasterize_scene_into(scene, 10, 10, ws, wrong));
    EXPECT_EQ(wrong[0], 7);
    std::vector<uint8_t> right(10 * 10 * 4);
    EXPECT_TRUE(rasterize_scene_into(scene, 10, 10, ws, right));
}

constexpr uint32_t kRed = pack_rgba(250, 10, 20, 255);

TEST(Rasterize, OpaqueFillReplacesAndTransparentColoursChangeNothing) {
    SdfScene scene;
    push_rect(scene, SdfRect{.x = 10, .y = 10, .w = 40, .h = 30, .radius = 4, .fill = kRed});
    // Every colour of these is transparent: nothing may change.
    push_rect(scene, SdfRect{.x = 60,
                             .y = 10,
                             .w = 40,
                             .h = 30,
                             .radius = 4,
                             .fill = pack_rgba(255, 255, 255, 0),
                             .border = pack_rgba(255, 255, 255, 0),
                             .border_width = 3,
                             .glow = pack_rgba(255, 255, 255, 0),
                             .glow_radius = 8});
    push_circle(scene, SdfCircle{.cx = 80,
                                 .cy = 70,
                                 .r = 10,
                                 .stroke_width = 2,
                                 .fill = pack_rgba(9, 9, 9, 0),
                                 .stroke = pack_rgba(9, 9, 9, 0)});
    push_line(scene, SdfLine{.x0 = 60, .y0 = 90, .x1 = 100, .y1 = 95, .width = 3, .colour = pack_rgba(9, 9, 9, 0)});
    const auto rgba = rasterize_scene(scene, 128, 112);
    // The comparison frame needs the same size, because the background's shading depends on width
    // and height.
    const auto background = rasterize_scene(SdfScene{}, 128, 112);
    // The range stays 4 pixels inside the rect, clear of the rounded corners and the soft edge, so
    // full coverage replaces the background exactly.
    for (uint32_t y = 14; y < 36; ++y) {
        for (uint32_t x = 14; x < 46; ++x)
            EXPECT_EQ(pixel_at(rgba, 128, x, y), (std::array<uint8_t, 4>{250, 10, 20, 255}));
    }
    for (uint32_t y = 0; y < 112; ++y) {
        // Columns from 52 on are past the red rect, which ends at 50, and take in all three
        // transparent shapes together with the area their glow would reach.
        for (uint32_t x = 52; x < 128; ++x) ASSERT_EQ(pixel_at(rgba, 128, x, y), pixel_at(background, 128, x, y));
    }
    EXPECT_TRUE(std::ranges::equal(rgba, reference_rasterize(scene, 128, 112, true)));
}

TEST(Rasterize, KindsDrawInFixedOrderWhateverThePushOrder) {
    // Pushed glyph, line, circle, rect; drawn rect, circle, line, glyph.
    SdfScene scene;
    // Each shape has its own small, distinct colour, so the value read back tells which one was
    // drawn last. Pixel (19, 20) is covered by all four and therefore shows the complete order.
    push_bitmap_text(scene, 16, 16, pack_rgba(1, 2, 3, 255), "|");
    push_line(scene,
              SdfLine{.x0 = 0, .y0 = 20.5f, .x1 = 40, .y1 = 20.5f, .width = 2, .colour = pack_rgba(4, 5, 6, 255)});
    push_circle(scene, SdfCircle{.cx = 20, .cy = 20, .r = 6, .fill = pack_rgba(7, 8, 9, 255)});
    push_rect(scene, SdfRect{.x = 0, .y = 0, .w = 40, .h = 40, .fill = pack_rgba(10, 11, 12, 255)});
    const auto rgba = rasterize_scene(scene, 48, 48);
    EXPECT_EQ(pixel_at(rgba, 48, 2, 2), (std::array<uint8_t, 4>{10, 11, 12, 255}));  // rect only
    EXPECT_EQ(pixel_at(rgba, 48, 17, 17), (std::array<uint8_t, 4>{7, 8, 9, 255}));   // circle over rect
    EXPECT_EQ(pixel_at(rgba, 48, 30, 20), (std::array<uint8_t, 4>{4, 5, 6, 255}));   // line over circle
    EXPECT_EQ(pixel_at(rgba, 48, 19, 20), (std::array<uint8_t, 4>{1, 2, 3, 255}));   // glyph on top
    EXPECT_TRUE(std::ranges::equal(rgba, reference_rasterize(scene, 48, 48, true)));
}

TEST(Rasterize, GlyphDotsAndClipping) {
    SdfScene scene;
    push_bitmap_text(scene, 8, 8, kRed, "A");
    push_bitmap_text(scene, -3, 24, kRed, "A");  // three columns cut off at the left edge
    const auto rgba = rasterize_scene(scene, 32, 40);
    const auto background = rasterize_scene(SdfScene{}, 32, 40);
    // Top row first, with bit 7 as the leftmost column, the same bit order that the reference uses
    // for glyphs.
    constexpr uint8_t kRows[8] = {0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x00};
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            const bool dot = kRows[row] >> (7 - col) & 1;
            const auto at = [&](int x, int y) { return pixel_at(rgba, 32, x, y); };
            const auto bg = [&](int x, int y) { return pixel_at(background, 32, x, y); };
            EXPECT_EQ(at(8 + col, 8 + row), dot ? (std::array<uint8_t, 4>{250, 10, 20, 255}) : bg(8 + col, 8 + row));
            // Columns 0 to 2 of the second letter lie at x -3 to -1 and cannot be read; column 3
            // is the first visible one, at x 0.
            if (col >= 3) {
                EXPECT_EQ(at(col - 3, 24 + row),
                          dot ? (std::array<uint8_t, 4>{250, 10, 20, 255}) : bg(col - 3, 24 + row));
            }
        }
    }
    EXPECT_TRUE(std::ranges::equal(rgba, reference_rasterize(scene, 32, 40, true)));
}

TEST(Rasterize, DegenerateShapes) {
    struct Case {
        const char* what;
        SdfScene scene;
        uint32_t x, y;    // a pixel that must take the colour exactly
        uint32_t ox, oy;  // a pixel that must keep the background
    };
    const auto with_rect = [](SdfRect r) {
        SdfScene s;
        push_rect(s, r);
        return s;
    };
    const auto with_line = [](SdfLine l) {
        SdfScene s;
        push_line(s, l);
        return s;
    };
    const auto with_circle = [](SdfCircle c) {
        SdfScene s;
        push_circle(s, c);
        return s;
    };
    // The capsule also shows the tile rule at work. Its grown box covers rows 18 to 25, but row 17
    // is still painted, because the shape applies to the whole tile from 16 to 31. There d is
    // about 4.53 - 6 = -1.47, full coverage. At row 29 it is about 7.52 - 6 = 1.52, too far out to
    // draw.
    const Case kCases[] = {
        // Radius beyond half the size: a disc of that radius around the centre.
        {"capsule rect", with_rect({.x = 20, .y = 20, .w = 4, .h = 4, .radius = 6, .fill = kRed}), 22, 17, 22, 29},
        // A zero-length line: a disc of radius width/2 around its start.
        {"zero-length line", with_line({.x0 = 24, .y0 = 24, .x1 = 24, .y1 = 24, .width = 8, .colour = kRed}), 21, 24,
         24, 30},
        // Fill alpha 0: only the ring.
        {"ring only",
         with_circle({.cx = 24, .cy = 24, .r = 10, .stroke_width = 3, .fill = pack_rgba(9, 9, 9, 0), .stroke = kRed}),
         34, 24, 24, 24},
        // Stroke width 0: no ring.
        {"no ring",
         with_circle(
             {.cx = 24, .cy = 24, .r = 6, .stroke_width = 0, .fill = kRed, .stroke = pack_rgba(0, 0, 255, 255)}),
         24, 24, 24, 32},
    };
    const auto background = rasterize_scene(SdfScene{}, 48, 48);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto rgba = rasterize_scene(c.scene, 48, 48);
        EXPECT_EQ(pixel_at(rgba, 48, c.x, c.y), (std::array<uint8_t, 4>{250, 10, 20, 255}));
        EXPECT_EQ(pixel_at(rgba, 48, c.ox, c.oy), pixel_at(background, 48, c.ox, c.oy));
        EXPECT_TRUE(std::ranges::equal(rgba, reference_rasterize(c.scene, 48, 48, true)));
    }
}

TEST(Rasterize, BlendRoundsHalfAwayFromZeroInSinglePrecision) {
    // A zero-length line centred on pixel (5, 5) has dist = 0, so a negative width w gives
    // e = -w/2 and the factor a = 0.75 + w/2 exactly; over black, v = src * a.
    struct Case {
        float width;
        uint8_t src;
        uint8_t expect;
    };
    // The first row has e = 0.25, so a = 0.5 and v = 0.5. In the fourth, a rounding done as
    // floor(v + 0.5) would give 1 instead of 0, because the sum itself rounds up. The last has a =
    // 0.375, and 255 * 0.375 = 95.625 gives 96.
    constexpr Case kCases[] = {
        {-0.5f, 1, 1},               // v = 0.5: half rounds away from zero
        {-0.5f, 5, 3},               // v = 2.5: away from zero, not to even
        {-0.5f, 7, 4},               // v = 3.5
        {-(0.5f + 0x1p-24f), 1, 0},  // v = 0.5 - 2^-25, whose v + 0.5 rounds up to 1.0
        {-0.75f, 255, 96},           // v = 95.625
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " src " << int(c.src));
        SdfScene scene;
        // Black under the pixel removes the second product from the blend, leaving src * a alone.
        push_rect(scene, SdfRect{.x = 0, .y = 0, .w = 16, .h = 16, .fill = pack_rgba(0, 0, 0, 255)});
        push_line(scene, SdfLine{.x0 = 5.5f,
                                 .y0 = 5.5f,
                                 .x1 = 5.5f,
                                 .y1 = 5.5f,
                                 .width = c.width,
                                 .colour = pack_rgba(c.src, 0, 0, 255)});
        const auto rgba = rasterize_scene(scene, 16, 16);
        EXPECT_EQ(rgba[(5 * 16 + 5) * 4], c.expect);
        EXPECT_TRUE(std::ranges::equal(rgba, reference_rasterize(scene, 16, 16, true)));
    }
}

TEST(Rasterize, EdgesJustInsideATileKeepTheirPartialCoverage) {
    // The right edge sits just past the centre of a tile's last column (31.5): d there is
    // -0.47, -0.5 or -0.51, and with a border band also inside -0.5 - border_width.
    for (const float edge : {31.97f, 32.0f, 32.01f, 33.0f, 33.3f}) {
        for (const auto& [alpha, border_width] : {std::pair{255, 0.0f}, {200, 0.0f}, {255, 1.0f}, {240, 1.2f}}) {
            SCOPED_TRACE(::testing::Message() << "edge " << edge << " alpha " << alpha << " border " << border_width);
            SdfScene scene;
            push_rect(scene, SdfRect{.x = -10,
                                     .y = -10,
                                     .w = edge + 10,
                                     .h = 60,
                                     .radius = 3,
                                     .fill = pack_rgba(250, 10, 20, static_cast<uint8_t>(alpha)),
                                     .border = pack_rgba(20, 200, 90, 255),
                                     .border_width = border_width});
            const auto rgba = rasterize_scene(scene, 48, 48);
            EXPECT_EQ(first_difference(rgba, reference_rasterize(scene, 48, 48, true), 48), "");
        }
    }
}

TEST(Rasterize, OffFramePrimitivesChangeNothing) {
    SdfScene scene;
    // The nearest reach of this one is -200 + 100 + 90 = -10, and the 2 pixels of margin still
    // leave it left of column 0.
    push_rect(scene, SdfRect{.x = -200, .y = 10, .w = 100, .h = 40, .fill = kRed, .glow = kRed, .glow_radius = 90});
    push_rect(scene, SdfRect{.x = 10, .y = 1e30f, .w = 100, .h = 40, .fill = kRed});
    push_line(scene, SdfLine{.x0 = 70, .y0 = -10, .x1 = 90, .y1 = -20, .width = 4, .colour = kRed});
    push_circle(scene, SdfCircle{.cx = 300, .cy = 20, .r = 10, .stroke_width = 2, .fill = kRed, .stroke = kRed});
    // The letters are 8 pixels high, so from y -8 they end just above row 0, and x 64 is the first
    // column past the frame. The next text ends just left of column 0, since two letters take 16
    // pixels.
    push_bitmap_text(scene, 64, -8, kRed, "AB");
    push_bitmap_text(scene, -16, 5, kRed, "AB");
    EXPECT_EQ(rasterize_scene(scene, 64, 48), rasterize_scene(SdfScene{}, 64, 48));
}

TEST(Rasterize, NonFiniteAndHugeValuesAreHarmless) {
    // Nothing here has a meaningful picture; the frame must come out whole, the same each
    // time, with no out-of-range conversion on the way.
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each value is put into positions, sizes, radii, widths and glow in turn, while the other
    // fields stay ordinary.
    constexpr float kOdd[] = {kNan, kInf, -kInf, 3e38f, -3e38f, 1e20f, -1e9f};
    SdfScene scene;
    for (const float v : kOdd) {
        push_rect(scene, SdfRect{.x = v, .y = 10, .w = 30, .h = 30, .radius = 4, .fill = kRed});
        push_rect(scene, SdfRect{.x = 10,
                                 .y = 10,
                                 .w = v,
                                 .h = 20,
                                 .radius = v,
                                 .fill = kRed,
                                 .border = kRed,
                                 .border_width = v,
                                 .glow = kRed,
                                 .glow_radius = v});
        push_circle(scene, SdfCircle{.cx = 20, .cy = v, .r = 5, .stroke_width = 1, .fill = kRed, .stroke = kRed});
        push_circle(scene, SdfCircle{.cx = 20, .cy = 20, .r = v, .stroke_width = v, .fill = kRed, .stroke = kRed});
        push_line(scene, SdfLine{.x0 = v, .y0 = 0, .x1 = 20, .y1 = v, .width = 2, .colour = kRed});
        push_line(scene, SdfLine{.x0 = 5, .y0 = 5, .x1 = 30, .y1 = 30, .width = v, .colour = kRed});
    }
    // The extreme positions and scales overflow if a glyph's far edge is worked out in 32 bits,
    // and the scale of 0 further down would divide by zero if it were not skipped.
    scene.glyphs.push_back(
        SdfGlyph{.bitmap = ~0ull, .x = INT32_MIN, .y = INT32_MIN, .scale = INT32_MAX, .colour = kRed});
    scene.glyphs.push_back(SdfGlyph{.bitmap = ~0ull, .x = INT32_MAX, .y = 0, .scale = INT32_MIN, .colour = kRed});
    scene.glyphs.push_back(SdfGlyph{.bitmap = ~0ull, .x = 3, .y = 3, .scale = 0, .colour = kRed});
    const auto first = rasterize_scene(scene, 40, 40);
    ASSERT_EQ(first.size(), 40u * 40 * 4);
    // There is no comparison with the reference here; the checks are the size, the same bytes on a
    // second run, and the opaque alpha below.
    EXPECT_EQ(rasterize_scene(scene, 40, 40), first);
    for (size_t i = 3; i < first.size(); i += 4) ASSERT_EQ(first[i], 255);
}

// Random scenes with primitives off the frame, straddling it, with negative sizes,
// radii, widths and scales, glows and every kind of alpha.
SdfScene random_scene(std::mt19937& rng, uint32_t w, uint32_t h, bool sane) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto range = [&](float lo, float hi) { return lo + (hi - lo) * unit(rng); };
    const auto colour = [&]() {
        const uint32_t rgb = rng() & 0xFFFFFF;
        const uint32_t pick = rng() % 4;
        // A quarter of the colours are fully transparent and a quarter fully opaque, since those
        // extremes are the likely places for shortcuts; the rest take a random alpha.
        const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() & 0xFF;
        return rgb | a << 24;
    };
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Multiplied into the lower bounds below, it turns them to 0 for sane scenes and keeps them
    // negative otherwise.
    const float neg = sane ? 0.0f : 1.0f;
    SdfScene scene;
    const int n = 30 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
        SdfRect r;
        r.x = range(-60, fw + 20);
        r.y = range(-60, fh + 20);
        // One in four spans many tiles, so whole tiles lie deep inside it.
        const bool big = rng() % 4 == 0;
        r.w = big ? range(fw * 0.3f, fw * 1.2f) : range(-20 * neg, 120);
        r.h = big ? range(fh * 0.3f, fh * 1.2f) : range(-20 * neg, 90);
        // A larger radius would make the rect a disc reaching beyond its box, as the capsule case
        // shows, and the gated and ungated results would then differ.
        r.radius = sane ? range(0, std::min(r.w, r.h) * 0.5f) : range(-6, 40);
        r.fill = colour();
        r.border = colour();
        r.border_width = range(-1 * neg, 4);
        r.glow = colour();
        r.glow_radius = rng() % 3 == 0 ? range(-5 * neg, 24) : 0.0f;
        push_rect(scene, r);
    }
    for (int i = 0; i < n; ++i) {
        SdfLine l;
        l.x0 = range(-40, fw + 40);
        l.y0 = range(-40, fh + 40);
        // One line in eight has no length, to reach the branch that measures from the start point.
        const bool zero = rng() % 8 == 0;
        l.x1 = zero ? l.x0 : l.x0 + range(-80, 80);
        l.y1 = zero ? l.y0 : l.y0 + range(-80, 80);
        l.width = range(-3 * neg, 6);
        l.colour = colour();
        push_line(scene, l);
    }
    for (int i = 0; i < n; ++i) {
        SdfCircle c;
        c.cx = range(-40, fw + 40);
        c.cy = range(-40, fh + 40);
        c.r = range(-4 * neg, 40);
        c.stroke_width = range(-3 * neg, 5);
        c.fill = colour();
        c.stroke = colour();
        push_circle(scene, c);
    }
    for (int i = 0; i < 3 * n; ++i) {
        SdfGlyph g;
        g.bitmap = static_cast<uint64_t>(rng()) << 32 | rng();
        g.x = static_cast<int32_t>(range(-20, fw + 4));
        g.y = static_cast<int32_t>(range(-20, fh + 4));
        // Sane scenes draw 0 to 3 and turn 0 into 1; the others get -1 to 2, which includes scales
        // that must draw nothing.
        g.scale = static_cast<int32_t>(rng() % 4) - (sane ? 0 : 1);
        if (sane && g.scale == 0) g.scale = 1;
        g.colour = colour();
        scene.glyphs.push_back(g);
    }
    return scene;
}

// A scene built like the studio view: translucent cards (one focused, with a glow) over
// the background, a header with chips, a plot well with a polyline, a waterfall grid of
// opaque cells, a disc with a ring and dots, and lines of text over all of it.
SdfScene studio_like_scene(uint32_t width, uint32_t height) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const uint32_t cyan = pack_rgba(34, 211, 238, 255), amber = pack_rgba(245, 158, 11, 255);
    SdfScene s;
    push_rect(s, {.x = 12,
                  .y = 12,
                  .w = W - 24,
                  .h = 46,
                  .radius = 10,
                  .fill = pack_rgba(13, 20, 36, 245),
                  .border = pack_rgba(41, 61, 95, 255),
                  .border_width = 1.2f});
    push_bitmap_text(s, 28, 30, cyan, "ZORVIKMESA RUZA \u00B7 PURE-NATIVE RF/SDR/VNA STUDIO");
    for (int k = 0; k < 4; ++k) {
        const float x = W - 402 + 94.0f * static_cast<float>(k);
        push_rect(s, {.x = x,
                      .y = 22,
                      .w = 84,
                      .h = 26,
                      .radius = 6,
                      .fill = pack_rgba(245, 158, 11, 45),
                      .border = amber,
                      .border_width = 1.2f});
        push_bitmap_text(s, static_cast<int32_t>(x) + 10, 31, amber, "CHIP");
    }
    const float pw = (W - 36) / 2, ph = (H - 94) / 2;
    for (int k = 0; k < 4; ++k) {
        // k % 2 picks the column and the whole-number division k / 2 the row. At 640x480 pane 3
        // lands at (326, 275).
        const float x = 12 + static_cast<float>(k % 2) * (pw + 12), y = 70 + static_cast<float>(k / 2) * (ph + 12);
        SdfRect card{.x = x,
                     .y = y,
                     .w = pw,
                     .h = ph,
                     .radius = 10,
                     .fill = pack_rgba(11, 17, 30, 240),
                     .border = pack_rgba(34, 51, 79, 255),
                     .border_width = 1.2f};
        if (k == 2) {
            card.border = cyan;
            card.border_width = 2.0f;
            card.glow = pack_rgba(34, 211, 238, 70);
            card.glow_radius = 10;
        }
        push_rect(s, card);
        push_bitmap_text(s, static_cast<int32_t>(x) + 19, static_cast<int32_t>(y) + 16, cyan,
                         "PANE TITLE \u00B7 subtitle");
    }
    push_rect(s, {.x = 30,
                  .y = 112,
                  .w = pw - 36,
                  .h = ph * 0.4f,
                  .radius = 6,
                  .fill = pack_rgba(7, 11, 20, 255),
                  .border = pack_rgba(32, 48, 72, 255),
                  .border_width = 1.0f});
    for (int k = 1; k < 64; ++k) {
        // Spreads 64 points over the inner width, from x 30 to 30 + pw - 36, joined by 63
        // segments. The sine keeps y within the 0.4 * ph height of the well.
        const auto X = [&](int i) { return static_cast<float>(i) / 63.0f * (pw - 36) + 30.0f; };
        const auto Y = [&](int i) { return 112.0f + ph * 0.2f * (1.0f + std::sin(static_cast<float>(i) * 0.4f)); };
        push_line(s, {X(k - 1), Y(k - 1), X(k), Y(k), 2.2f, cyan});
    }
    const float cell_w = (pw - 36) / 64.0f, cell_h = ph * 0.4f / 12.0f;
    for (int j = 0; j < 12; ++j) {
        for (int m = 0; m < 64; ++m) {
            push_rect(s, {.x = static_cast<float>(m) * cell_w + 30,
                          .y = 112 + ph * 0.5f + static_cast<float>(j) * cell_h,
                          .w = cell_w + 0.4f,
                          .h = cell_h + 0.4f,
                          .fill = pack_rgba(static_cast<uint8_t>(m * 4), static_cast<uint8_t>(j * 20), 90, 255)});
        }
    }
    // The centre of the top right pane: 12 + pw + 12 + pw / 2 is pw * 1.5 + 24.
    const float cx = pw * 1.5f + 24, cy = 70 + ph / 2, r = std::min(pw, ph) / 2 - 20;
    push_circle(s, {cx, cy, r, 1.5f, pack_rgba(7, 11, 20, 255), pack_rgba(42, 62, 92, 255)});
    push_line(s, {cx - r, cy, cx + r, cy, 1.0f, pack_rgba(35, 52, 78, 255)});
    for (int i = 0; i < 48; ++i) {
        push_circle(s, {cx + std::cos(static_cast<float>(i)) * r * 0.8f,
                        cy + std::sin(static_cast<float>(i) * 1.3f) * r * 0.6f, 3.4f, 0, cyan, 0});
    }
    for (int line = 0; line < 12; ++line) {
        push_bitmap_text(s, 30, static_cast<int32_t>(70 + ph + 40) + 22 * line, pack_rgba(154, 174, 204, 255),
                         "[0..4] magic: ZMB1 0x5a4d4231 \u2014 frame #" + std::to_string(line));
    }
    return s;
}

TEST(Rasterize, MatchesTheReferenceOnStudioLikeScenes) {
    // The odd size leaves a last tile column of 1001 - 62 * 16 = 9 pixels and a last tile row of
    // 613 - 38 * 16 = 5.
    for (const auto& [w, h] : {std::pair{640u, 480u}, {1001u, 613u}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        const SdfScene scene = studio_like_scene(w, h);
        const auto tiled = rasterize_scene(scene, w, h);
        EXPECT_EQ(first_difference(tiled, reference_rasterize(scene, w, h, true), w), "");
    }
}

// The studio's own pane scenes, every posture, one pane focused (its glow crosses the
// gutter), at the smallest frame and at an odd size whose tiles cut the panes unevenly.
TEST(Rasterize, MatchesTheReferenceOnThePostureScenes) {
    const auto snapshot = rf::run_mission_preset(150);
    for (const auto& [w, h] : {std::pair{640u, 480u}, {1001u, 613u}}) {
        const auto layout = studio_layout(FrameSize{static_cast<int32_t>(w), static_cast<int32_t>(h)});
        for (const Posture posture : {Posture::Spectrum, Posture::Smith, Posture::Cowork, Posture::Frontier}) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h << " posture " << static_cast<int>(posture));
            SdfScene scene;
            // Pane 1 has the focus, the top right one, so its glow reaches towards both the pane
            // on its left and the one below.
            build_posture_panes(scene, posture, layout.panes, 1u, layout.size, snapshot);
            const auto tiled = rasterize_scene(scene, w, h);
            EXPECT_EQ(first_difference(tiled, reference_rasterize(scene, w, h, true), w), "");
        }
    }
}

TEST(Rasterize, MatchesTheReferenceOnRandomScenes) {
    std::mt19937 rng(20240611);
    RasterWorkspace ws;  // reused across frames of different sizes
    for (int round = 0; round < 12; ++round) {
        const uint32_t w = 40 + rng() % 200, h = 30 + rng() % 150;
        // Even rounds use sensible shapes and odd rounds may include negative sizes. Since the
        // workspace is shared, sane frames also follow odd ones and would show anything left
        // behind.
        const bool sane = round % 2 == 0;
        const SdfScene scene = random_scene(rng, w, h, sane);
        std::vector<uint8_t> tiled(size_t{w} * h * 4);
        ASSERT_TRUE(rasterize_scene_into(scene, w, h, ws, tiled));
        SCOPED_TRACE(::testing::Message() << "round " << round << " " << w << "x" << h);
        EXPECT_EQ(first_difference(tiled, reference_rasterize(scene, w, h, true), w), "");
        // Shapes with sensible sizes never reach past their grown bounds.
        if (sane) {
            // Trying all shapes at all pixels must give the same frame, which shows that the tile
            // lists lose nothing. This does not hold for odd rounds, where a large radius can
            // paint outside the box.
            EXPECT_EQ(first_difference(tiled, reference_rasterize(scene, w, h, false), w), "");
        }
    }
}

}  // namespace rasterize_test
}  // namespace
}  // namespace studio
