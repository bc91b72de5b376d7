// The studio scene: four display lists of simple primitives (rounded rectangles, line
// segments, circles and 8x8 bitmap glyphs) that rasterize_scene turns into pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace studio {

// A colour word packs R | G<<8 | B<<16 | A<<24; A = 255 is opaque, 0 transparent.
constexpr uint32_t pack_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}
constexpr uint8_t colour_r(uint32_t c) { return static_cast<uint8_t>(c); }
constexpr uint8_t colour_g(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t colour_b(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
constexpr uint8_t colour_a(uint32_t c) { return static_cast<uint8_t>(c >> 24); }

// Rounded rectangle with an optional inner border band and an outer glow.
struct SdfRect {
    float x = 0, y = 0, w = 0, h = 0;  // pixels, top-left origin
    float radius = 0;                  // corner radius
    uint32_t fill = 0;
    uint32_t border = 0;
    float border_width = 0;
    uint32_t glow = 0;
    float glow_radius = 0;
};

// Line segment with round caps.
struct SdfLine {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width = 0;
    uint32_t colour = 0;
};

// Disc with an optional ring centred on its edge.
struct SdfCircle {
    float cx = 0, cy = 0, r = 0;
    float stroke_width = 0;
    uint32_t fill = 0;
    uint32_t stroke = 0;
};

// 8x8 bitmap glyph: byte k of `bitmap` (k = 0 least significant) is row k from the top,
// and within a row the most significant bit is the leftmost dot. One dot covers
// scale x scale pixels.
struct SdfGlyph {
    uint64_t bitmap = 0;
    int32_t x = 0, y = 0;  // top-left pixel
    int32_t scale = 1;
    uint32_t colour = 0;
};

// Initial list capacities; the lists grow when full.
inline constexpr size_t kSceneRectCapacity = 256;
inline constexpr size_t kSceneLineCapacity = 256;
inline constexpr size_t kSceneCircleCapacity = 128;
inline constexpr size_t kSceneGlyphCapacity = 4096;

// Draw order does not follow push order across kinds: all rects lie under all circles,
// circles under lines and glyphs on top; within a kind, push order.
struct SdfScene {
    std::vector<SdfRect> rects;
    std::vector<SdfLine> lines;
    std::vector<SdfCircle> circles;
    std::vector<SdfGlyph> glyphs;

    SdfScene();
};

void push_rect(SdfScene& scene, const SdfRect& rect);
void push_line(SdfScene& scene, const SdfLine& line);
void push_circle(SdfScene& scene, const SdfCircle& circle);

// Lays out UTF-8 text on one line: the i-th character (every character counts, also
// those without a glyph) sits at (x + 8*i, y). a-z use the A-Z glyphs; a character
// without a glyph appends nothing but keeps its cell. An invalid UTF-8 byte counts as
// one character without a glyph. Nothing is clipped or wrapped.
void push_bitmap_text(SdfScene& scene, int32_t x, int32_t y, uint32_t colour, std::string_view text);

// The font's bitmap of a character code (lower-case a-z map to A-Z); none for the space
// and every character outside the 59-glyph font.
std::optional<uint64_t> font_glyph(char32_t code);

}  // namespace studio
