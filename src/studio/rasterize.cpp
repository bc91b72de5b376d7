#include "studio/rasterize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number_text.hpp"

// The kernels run four pixels at a time on SSE2, which every x86-64 has.
#if !defined(__SSE2__)
#error "the raster kernels need SSE2"
#endif
#include <emmintrin.h>

namespace studio {
namespace {

// Every float below is single precision and each formula is evaluated left to right as
// written; the frame's bytes depend on it. max and min keep the operand order of the
// SSE instructions (the second operand wins a tie or a NaN), so the vector kernels and
// the scalar code give the same bits.
inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }

constexpr uint32_t kTile = kTileSize;
constexpr uint32_t kTilePixels = kTile * kTile;
// Beyond this magnitude a primitive's float arithmetic is too coarse to bound where it
// can draw; such primitives are evaluated over every pixel of the tiles they touch.
constexpr float kBoundedMagnitude = 262144.0f;  // 2^18

// A blend step: round(src*a + dst*(1-a)) half away from zero, clamped to 0..255; skipped
// when a <= 0.001. Factors are never NaN and never above 1 (each is clamped or a product
// of values in 0..1), so src*a + dst*(1-a) lies in 0..255 plus rounding.
inline float blend_channel(float src, float dst, float a) {
    const float v = src * a + dst * (1.0f - a);
    return static_cast<float>(base::saturate_cast<uint8_t>(std::round(v)));
}

// Pixels of a primitive's own reach, [x_lo, x_hi) x [y_lo, y_hi), clipped to the frame:
// outside it the primitive's factors are all <= 0.001. It only narrows the work inside
// the tiles the primitive is binned to.
struct Reach {
    int32_t x_lo = 0, y_lo = 0, x_hi = 0, y_hi = 0;
};

// Clipped pixel box of the binning rule [x_lo, x_hi) x [y_lo, y_hi).
struct Box {
    uint32_t x_lo, y_lo, x_hi, y_hi;
    bool empty() const { return x_lo >= x_hi || y_lo >= y_hi; }
};

struct Rgb {
    float r, g, b;
};

Rgb rgb_of(uint32_t colour) {
    return {static_cast<float>(colour_r(colour)), static_cast<float>(colour_g(colour)),
            static_cast<float>(colour_b(colour))};
}

// Per-frame forms of the primitives: the terms that do not depend on the pixel.
struct PreparedRect {
    float cx, cy;  // x + w*0.5, y + h*0.5
    float ex, ey;  // max(w*0.5 - radius, 0), the same for h
    float radius;
    float glow_radius;
    float glow_alpha;  // 0..255
    float fill_unit;   // fill alpha / 255
    float border_width;
    float border_floor;  // -0.5 - border_width
    float border_alpha;  // 0..255
    Rgb fill, border, glow;
    bool glow_on, border_on, fill_opaque;
    Reach reach;
};

struct PreparedCircle {
    float cx, cy, r;
    float r_fill_edge;  // r + 0.8
    float r_fill_ramp;  // r + 0.5
    float half_stroke;  // 0.5 * stroke_width
    float fill_unit, stroke_unit;
    Rgb fill, stroke;
    bool fill_on, stroke_on;
    Reach reach;
};

struct PreparedLine {
    float x0, y0, dx, dy, len2;
    bool has_length;   // len2 > 0.000001
    float half_width;  // 0.5 * width
    float unit;
    Rgb colour;
    Reach reach;
};

bool bounded(std::initializer_list<float> values) {
    for (const float v : values) {
        if (!(std::fabs(v) <= kBoundedMagnitude)) return false;
    }
    return true;
}

int32_t clip_reach(double v, uint32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(base::saturate_cast<int64_t>(v), 0, limit));
}

// Pixels whose centre lies within `half_x` / `half_y` of (cx, cy), one pixel of margin
// for rounding.
Reach reach_around(float cx, float cy, float half_x, float half_y, uint32_t w, uint32_t h) {
    const double hx = std::max(static_cast<double>(half_x), 0.0) + 1.0;
    const double hy = std::max(static_cast<double>(half_y), 0.0) + 1.0;
    return {clip_reach(std::floor(cx - hx - 0.5), w), clip_reach(std::floor(cy - hy - 0.5), h),
            clip_reach(std::ceil(cx + hx - 0.5) + 1.0, w), clip_reach(std::ceil(cy + hy - 0.5) + 1.0, h)};
}

Reach whole_frame(uint32_t w, uint32_t h) { return {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}; }

PreparedRect prepare_rect(const SdfRect& s, uint32_t w, uint32_t h) {
    PreparedRect p;
    const float hw = s.w * 0.5f;
    const float hh = s.h * 0.5f;
    p.cx = s.x + hw;
    p.cy = s.y + hh;
    p.ex = maxf(hw - s.radius, 0.0f);
    p.ey = maxf(hh - s.radius, 0.0f);
    p.radius = s.radius;
    p.glow_radius = s.glow_radius;
    p.glow_alpha = static_cast<float>(colour_a(s.glow));
    p.fill_unit = static_cast<float>(colour_a(s.fill)) / 255.0f;
    p.border_width = s.border_width;
    p.border_floor = -0.5f - s.border_width;
    p.border_alpha = static_cast<float>(colour_a(s.border));
    p.fill = rgb_of(s.fill);
    p.border = rgb_of(s.border);
    p.glow = rgb_of(s.glow);
    p.glow_on = s.glow_radius > 0.0f;
    p.border_on = s.border_width > 0.0f;
    p.fill_opaque = colour_a(s.fill) == 255;
    // d >= |sx - cx| - ex - radius everywhere, and nothing draws unless d < max(glow, 1).
    if (bounded({s.x, s.y, s.w, s.h, s.radius, s.glow_radius, s.border_width}) &&
        static_cast<float>(w) <= kBoundedMagnitude && static_cast<float>(h) <= kBoundedMagnitude) {
        const float reach = maxf(s.glow_radius, 1.0f) + s.radius;
        p.reach = reach_around(p.cx, p.cy, reach + p.ex, reach + p.ey, w, h);
    } else {
        p.reach = whole_frame(w, h);
    }
    return p;
}

PreparedCircle prepare_circle(const SdfCircle& s, uint32_t w, uint32_t h) {
    PreparedCircle p;
    p.cx = s.cx;
    p.cy = s.cy;
    p.r = s.r;
    p.r_fill_edge = s.r + 0.8f;
    p.r_fill_ramp = s.r + 0.5f;
    p.half_stroke = 0.5f * s.stroke_width;
    p.fill_unit = static_cast<float>(colour_a(s.fill)) / 255.0f;
    p.stroke_unit = static_cast<float>(colour_a(s.stroke)) / 255.0f;
    p.fill = rgb_of(s.fill);
    p.stroke = rgb_of(s.stroke);
    p.fill_on = colour_a(s.fill) != 0;
    p.stroke_on = s.stroke_width > 0.0f && colour_a(s.stroke) != 0;
    if (!p.fill_on && !p.stroke_on) {
        p.reach = {};
    } else if (bounded({s.cx, s.cy, s.r, s.stroke_width}) && static_cast<float>(w) <= kBoundedMagnitude &&
               static_cast<float>(h) <= kBoundedMagnitude) {
        // The fill needs dist < r + 0.8, the ring |dist - r| < 1 + stroke/2.
        float reach = -1.0f;
        if (p.fill_on) reach = maxf(reach, s.r + 0.8f);
        if (p.stroke_on) reach = maxf(reach, s.r + 1.0f + p.half_stroke);
        p.reach = reach_around(s.cx, s.cy, reach, reach, w, h);
    } else {
        p.reach = whole_frame(w, h);
    }
    return p;
}

PreparedLine prepare_line(const SdfLine& s, uint32_t w, uint32_t h) {
    PreparedLine p;
    p.x0 = s.x0;
    p.y0 = s.y0;
    p.dx = s.x1 - s.x0;
    p.dy = s.y1 - s.y0;
    p.len2 = p.dx * p.dx + p.dy * p.dy;
    p.has_length = p.len2 > 0.000001f;
    p.half_width = 0.5f * s.width;
    p.unit = static_cast<float>(colour_a(s.colour)) / 255.0f;
    p.colour = rgb_of(s.colour);
    if (colour_a(s.colour) == 0) {
        p.reach = {};
    } else if (bounded({s.x0, s.y0, s.x1, s.y1, s.width}) && static_cast<float>(w) <= kBoundedMagnitude &&
               static_cast<float>(h) <= kBoundedMagnitude) {
        // Nothing draws unless the distance to the segment is below 1 + width/2.
        const float reach = 1.0f + p.half_width;
        const float mx = (s.x0 + s.x1) * 0.5f, my = (s.y0 + s.y1) * 0.5f;
        p.reach = reach_around(mx, my, std::fabs(p.dx) * 0.5f + reach, std::fabs(p.dy) * 0.5f + reach, w, h);
    } else {
        p.reach = whole_frame(w, h);
    }
    return p;
}

// ---- Binning: the clipped boxes every primitive is binned by.

uint32_t clip_coord(int64_t v, uint32_t limit) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, limit)); }

Box float_box(float x_lo, float y_lo, float x_hi, float y_hi, uint32_t w, uint32_t h) {
    return {clip_coord(base::saturate_cast<int64_t>(std::floor(x_lo)), w),
            clip_coord(base::saturate_cast<int64_t>(std::floor(y_lo)), h),
            clip_coord(base::saturate_cast<int64_t>(std::ceil(x_hi)), w),
            clip_coord(base::saturate_cast<int64_t>(std::ceil(y_hi)), h)};
}

Box rect_box(const SdfRect& s, uint32_t w, uint32_t h) {
    const float grow = maxf(s.glow_radius, 0.0f) + 2.0f;
    return float_box(s.x - grow, s.y - grow, s.x + s.w + grow, s.y + s.h + grow, w, h);
}

Box line_box(const SdfLine& s, uint32_t w, uint32_t h) {
    const float grow = s.width + 2.0f;
    return float_box(minf(s.x0, s.x1) - grow, minf(s.y0, s.y1) - grow, maxf(s.x0, s.x1) + grow, maxf(s.y0, s.y1) + grow,
                     w, h);
}

Box circle_box(const SdfCircle& s, uint32_t w, uint32_t h) {
    const float grow = s.r + s.stroke_width + 2.0f;
    return float_box(s.cx - grow, s.cy - grow, s.cx + grow, s.cy + grow, w, h);
}

Box glyph_box(const SdfGlyph& s, uint32_t w, uint32_t h) {
    const int64_t cell = int64_t{8} * s.scale;
    return {clip_coord(s.x, w), clip_coord(s.y, h), clip_coord(int64_t{s.x} + cell, w),
            clip_coord(int64_t{s.y} + cell, h)};
}

enum Kind { kRects = 0, kCircles = 1, kLines = 2, kGlyphs = 3, kKinds = 4 };

}  // namespace

// Everything a frame needs besides the scene, kept between frames.
struct RasterScratch {
    std::vector<size_t> bin_offsets;    // per kind: tile_count + 1 starts
    std::vector<uint32_t> bin_indices;  // primitive indices, kind by kind, tile by tile
    std::vector<uint32_t> boxes;        // the current kind's boxes, 4 per primitive
    std::vector<PreparedRect> rects;
    std::vector<PreparedCircle> circles;
    std::vector<PreparedLine> lines;
    // Per column of the frame, padded to whole tiles: the pixel centre, the background's
    // squared horizontal term and the grid lift of grid columns.
    std::vector<float> centre_x, background_x2, grid_r, grid_g, grid_b;
};

RasterWorkspace::RasterWorkspace() : scratch(std::make_unique<RasterScratch>()) {}
RasterWorkspace::~RasterWorkspace() = default;
RasterWorkspace::RasterWorkspace(RasterWorkspace&&) noexcept = default;
RasterWorkspace& RasterWorkspace::operator=(RasterWorkspace&&) noexcept = default;

namespace {

// Flat bins: count each tile's entries, prefix-sum into starts, then fill.
template <typename Prim, typename BoxFn>
void bin_kind(const std::vector<Prim>& prims, BoxFn box_of, uint32_t w, uint32_t h, uint32_t tiles_x, size_t tile_count,
              size_t* starts, RasterScratch& ws) {
    std::vector<uint32_t>& boxes = ws.boxes;
    boxes.clear();
    std::fill(starts, starts + tile_count + 1, size_t{0});
    for (const Prim& p : prims) {
        const Box b = box_of(p, w, h);
        boxes.insert(boxes.end(), {b.x_lo, b.y_lo, b.x_hi, b.y_hi});
        if (b.empty()) continue;
        for (uint32_t ty = b.y_lo / kTile; ty <= (b.y_hi - 1) / kTile; ++ty) {
            for (uint32_t tx = b.x_lo / kTile; tx <= (b.x_hi - 1) / kTile; ++tx) {
                ++starts[size_t{ty} * tiles_x + tx + 1];
            }
        }
    }
    const size_t base = ws.bin_indices.size();
    starts[0] = base;
    for (size_t t = 1; t <= tile_count; ++t) starts[t] += starts[t - 1];
    ws.bin_indices.resize(starts[tile_count]);
    // starts[t] serves as tile t's fill cursor and ends at tile t + 1's start; shift
    // the starts back afterwards.
    for (size_t i = 0; i < prims.size(); ++i) {
        const uint32_t* bx = boxes.data() + 4 * i;
        if (bx[0] >= bx[2] || bx[1] >= bx[3]) continue;
        for (uint32_t ty = bx[1] / kTile; ty <= (bx[3] - 1) / kTile; ++ty) {
            for (uint32_t tx = bx[0] / kTile; tx <= (bx[2] - 1) / kTile; ++tx) {
                ws.bin_indices[starts[size_t{ty} * tiles_x + tx]++] = static_cast<uint32_t>(i);
            }
        }
    }
    for (size_t t = tile_count; t > 0; --t) starts[t] = starts[t - 1];
    starts[0] = base;
}

// The tile being drawn: three channels of 16x16 pixels, each value an integer 0..255.
struct alignas(16) TileBuffer {
    float r[kTilePixels];
    float g[kTilePixels];
    float b[kTilePixels];
};

// The part of a tile a primitive can change: rows [row_lo, row_hi), columns
// [col_lo, col_hi) in tile coordinates.
struct Span {
    uint32_t row_lo, row_hi, col_lo, col_hi;
    bool empty() const { return row_lo >= row_hi || col_lo >= col_hi; }
};

Span span_in_tile(const Reach& reach, uint32_t x0, uint32_t y0, uint32_t rows) {
    const auto lo = [](int32_t v, uint32_t origin) {
        return static_cast<uint32_t>(std::max<int64_t>(int64_t{v} - origin, 0));
    };
    const auto hi = [](int32_t v, uint32_t origin, uint32_t cap) {
        return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{v} - origin, 0, cap));
    };
    return {lo(reach.y_lo, y0), hi(reach.y_hi, y0, rows), lo(reach.x_lo, x0), hi(reach.x_hi, x0, kTile)};
}

// Glyphs are bit tests at the pixel corner; a set dot blends with the colour's alpha.
void draw_glyph(TileBuffer& t, const SdfGlyph& s, uint32_t x0, uint32_t y0, uint32_t rows) {
    const int64_t scale = s.scale;
    if (scale <= 0) return;
    const float a = static_cast<float>(colour_a(s.colour)) / 255.0f;
    if (!(a > 0.001f)) return;
    const Rgb c = rgb_of(s.colour);
    const int64_t cell = 8 * scale;
    const int64_t row_lo = std::max<int64_t>(int64_t{s.y} - y0, 0);
    const int64_t row_hi = std::min<int64_t>(int64_t{s.y} - y0 + cell, rows);
    const int64_t col_lo = std::max<int64_t>(int64_t{s.x} - x0, 0);
    const int64_t col_hi = std::min<int64_t>(int64_t{s.x} - x0 + cell, kTile);
    for (int64_t row = row_lo; row < row_hi; ++row) {
        const int64_t dot_row = (int64_t{y0} + row - s.y) / scale;
        const uint32_t bits = static_cast<uint32_t>(s.bitmap >> (8 * dot_row)) & 0xFF;
        if (bits == 0) continue;
        for (int64_t col = col_lo; col < col_hi; ++col) {
            const int64_t dot_col = (int64_t{x0} + col - s.x) / scale;
            if ((bits >> (7 - dot_col) & 1) == 0) continue;
            const size_t i = static_cast<size_t>(row * kTile + col);
            t.r[i] = blend_channel(c.r, t.r[i], a);
            t.g[i] = blend_channel(c.g, t.g[i], a);
            t.b[i] = blend_channel(c.b, t.b[i], a);
        }
    }
}

// ---- Four pixels at a time. Each lane runs the operation sequence of one pixel.

using V = __m128;

inline V splat(float f) { return _mm_set1_ps(f); }
inline V vabs(V a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
inline V vclamp01(V a) { return _mm_min_ps(_mm_max_ps(a, _mm_setzero_ps()), splat(1.0f)); }
inline V select(V mask, V yes, V no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

// round half away from zero of a value >= 0: truncate v + (the float just below 0.5).
// v + 0.49999997 reaches the next integer exactly when v's fraction is at least 0.5.
inline V round_channel(V v) {
    const V r = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(v, splat(0.49999997f))));
    return _mm_min_ps(r, splat(255.0f));
}

inline void blend4(TileBuffer& t, size_t i, const Rgb& src, V a, V mask) {
    mask = _mm_and_ps(mask, _mm_cmpgt_ps(a, splat(0.001f)));
    if (_mm_movemask_ps(mask) == 0) return;
    const V inv = _mm_sub_ps(splat(1.0f), a);
    const auto channel = [&](float* dst, float s) {
        const V old = _mm_load_ps(dst + i);
        const V v = _mm_add_ps(_mm_mul_ps(splat(s), a), _mm_mul_ps(old, inv));
        _mm_store_ps(dst + i, select(mask, round_channel(v), old));
    };
    channel(t.r, src.r);
    channel(t.g, src.g);
    channel(t.b, src.b);
}

inline void store4(TileBuffer& t, size_t i, const Rgb& c) {
    _mm_store_ps(t.r + i, splat(c.r));
    _mm_store_ps(t.g + i, splat(c.g));
    _mm_store_ps(t.b + i, splat(c.b));
}

void draw_background(TileBuffer& t, const RasterScratch& ws, uint32_t x0, uint32_t y0, uint32_t rows, float hf) {
    const V zero = _mm_setzero_ps();
    for (uint32_t row = 0; row < rows; ++row) {
        const uint32_t py = y0 + row;
        const float fy = static_cast<float>(py) / hf - 0.42f;
        const V fy2 = splat(fy * fy);
        const bool grid_row = py % 32 == 0;
        for (uint32_t col = 0; col < kTile; col += 4) {
            const size_t x = size_t{x0} + col;
            const size_t i = size_t{row} * kTile + col;
            const V sum = _mm_add_ps(_mm_loadu_ps(ws.background_x2.data() + x), fy2);
            const V c = _mm_max_ps(zero, _mm_sub_ps(splat(1.0f), _mm_mul_ps(splat(1.4f), sum)));
            const auto channel = [&](float* dst, float base, float scale, float lift, const float* grid) {
                // c is in 0..1, so every channel lies in 7..50: the clamp to 0..255 is
                // a no-op and truncation is all that is left.
                V v = _mm_add_ps(splat(base), _mm_mul_ps(splat(scale), c));
                v = _mm_add_ps(v, grid_row ? splat(lift) : _mm_loadu_ps(grid + x));
                _mm_store_ps(dst + i, _mm_cvtepi32_ps(_mm_cvttps_epi32(v)));
            };
            channel(t.r, 7.0f, 6.0f, 3.0f, ws.grid_r.data());
            channel(t.g, 12.0f, 10.0f, 4.0f, ws.grid_g.data());
            channel(t.b, 21.0f, 17.0f, 6.0f, ws.grid_b.data());
        }
    }
}

// d is built from |sx - cx| and |sy - cy| by operations that never decrease when their
// inputs grow (rounding is monotonic), so its largest value over a span is the one at
// the span's corner farthest from the centre in each axis.
float rect_distance_bound(const PreparedRect& p, const RasterScratch& ws, uint32_t x0, uint32_t y0, const Span& span) {
    const float sx_first = ws.centre_x[x0 + (span.col_lo & ~3u)];
    const float sx_last = ws.centre_x[x0 + ((span.col_hi + 3) & ~3u) - 1];
    const float sy_first = static_cast<float>(y0 + span.row_lo) + 0.5f;
    const float sy_last = static_cast<float>(y0 + span.row_hi - 1) + 0.5f;
    const float qx = maxf(std::fabs(sx_first - p.cx), std::fabs(sx_last - p.cx)) - p.ex;
    const float qy = maxf(std::fabs(sy_first - p.cy), std::fabs(sy_last - p.cy)) - p.ey;
    const float ox = maxf(qx, 0.0f);
    const float oy = maxf(qy, 0.0f);
    return minf(maxf(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy) - p.radius;
}

void draw_rect(TileBuffer& t, const PreparedRect& p, const RasterScratch& ws, uint32_t x0, uint32_t y0,
               const Span& span) {
    const V zero = _mm_setzero_ps();
    // The whole span deep inside the fill (d <= -0.5, below the border band): coverage is
    // exactly 1, so every pixel takes the same blend factor, the fill alpha.
    const float d_max = rect_distance_bound(p, ws, x0, y0, span);
    if (d_max <= -0.5f && (!p.border_on || d_max < p.border_floor)) {
        if (!(p.fill_unit > 0.001f)) return;
        // Per channel src*a and 1 - a are the same for every pixel: hoisted, same values.
        const V a = splat(p.fill_unit);
        const V inv = _mm_sub_ps(splat(1.0f), a);
        const V src_r = _mm_mul_ps(splat(p.fill.r), a);
        const V src_g = _mm_mul_ps(splat(p.fill.g), a);
        const V src_b = _mm_mul_ps(splat(p.fill.b), a);
        const auto channel = [&](float* dst, size_t i, V src_a) {
            _mm_store_ps(dst + i, round_channel(_mm_add_ps(src_a, _mm_mul_ps(_mm_load_ps(dst + i), inv))));
        };
        for (uint32_t row = span.row_lo; row < span.row_hi; ++row) {
            for (uint32_t col = span.col_lo & ~3u; col < span.col_hi; col += 4) {
                const size_t i = size_t{row} * kTile + col;
                if (p.fill_opaque) {
                    store4(t, i, p.fill);
                } else {
                    channel(t.r, i, src_r);
                    channel(t.g, i, src_g);
                    channel(t.b, i, src_b);
                }
            }
        }
        return;
    }
    const V cx = splat(p.cx), ex = splat(p.ex), radius = splat(p.radius);
    for (uint32_t row = span.row_lo; row < span.row_hi; ++row) {
        const float sy = static_cast<float>(y0 + row) + 0.5f;
        const float qy_s = std::fabs(sy - p.cy) - p.ey;
        const float oy_s = maxf(qy_s, 0.0f);
        const V qy = splat(qy_s);
        const V oy2 = splat(oy_s * oy_s);
        for (uint32_t col = span.col_lo & ~3u; col < span.col_hi; col += 4) {
            const size_t i = size_t{row} * kTile + col;
            const V sx = _mm_loadu_ps(ws.centre_x.data() + x0 + col);
            const V qx = _mm_sub_ps(vabs(_mm_sub_ps(sx, cx)), ex);
            const V ox = _mm_max_ps(qx, zero);
            const V inner = _mm_min_ps(_mm_max_ps(qx, qy), zero);
            const V d = _mm_sub_ps(_mm_add_ps(inner, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ox, ox), oy2))), radius);
            if (p.glow_on) {
                const V gr = splat(p.glow_radius);
                const V in_glow = _mm_and_ps(_mm_cmpgt_ps(d, zero), _mm_cmplt_ps(d, gr));
                if (_mm_movemask_ps(in_glow) != 0) {
                    const V tt = _mm_sub_ps(splat(1.0f), _mm_div_ps(d, gr));
                    const V a = _mm_div_ps(_mm_mul_ps(_mm_min_ps(_mm_mul_ps(tt, tt), splat(1.0f)), splat(p.glow_alpha)),
                                           splat(255.0f));
                    blend4(t, i, p.glow, a, in_glow);
                }
            }
            const V inside = _mm_cmplt_ps(d, splat(1.0f));
            if (_mm_movemask_ps(inside) == 0) continue;
            // Deep inside an opaque fill with no border band reaching here: a is exactly 1
            // and the blend gives the fill colour itself.
            const V deep = _mm_cmple_ps(d, splat(-0.5f));
            if (p.fill_opaque && _mm_movemask_ps(deep) == 0xF &&
                (!p.border_on || _mm_movemask_ps(_mm_cmplt_ps(d, splat(p.border_floor))) == 0xF)) {
                store4(t, i, p.fill);
                continue;
            }
            const V k = vclamp01(_mm_sub_ps(splat(0.5f), d));
            blend4(t, i, p.fill, _mm_mul_ps(splat(p.fill_unit), k), inside);
            if (p.border_on) {
                const V in_band = _mm_and_ps(inside, _mm_cmpge_ps(d, splat(p.border_floor)));
                if (_mm_movemask_ps(in_band) == 0) continue;
                const V band = vclamp01(_mm_add_ps(_mm_add_ps(d, splat(p.border_width)), splat(0.5f)));
                const V a = _mm_div_ps(_mm_mul_ps(vclamp01(_mm_mul_ps(k, band)), splat(p.border_alpha)), splat(255.0f));
                blend4(t, i, p.border, a, in_band);
            }
        }
    }
}

void draw_circle(TileBuffer& t, const PreparedCircle& p, const RasterScratch& ws, uint32_t x0, uint32_t y0,
                 const Span& span) {
    const V cx = splat(p.cx), r = splat(p.r);
    for (uint32_t row = span.row_lo; row < span.row_hi; ++row) {
        const float ey = static_cast<float>(y0 + row) + 0.5f - p.cy;
        const V ey2 = splat(ey * ey);
        for (uint32_t col = span.col_lo & ~3u; col < span.col_hi; col += 4) {
            const size_t i = size_t{row} * kTile + col;
            const V ex = _mm_sub_ps(_mm_loadu_ps(ws.centre_x.data() + x0 + col), cx);
            const V dist = _mm_sqrt_ps(_mm_add_ps(ey2, _mm_mul_ps(ex, ex)));
            if (p.fill_on) {
                const V in_fill = _mm_cmplt_ps(dist, splat(p.r_fill_edge));
                if (_mm_movemask_ps(in_fill) != 0) {
                    const V a = _mm_mul_ps(splat(p.fill_unit), vclamp01(_mm_sub_ps(splat(p.r_fill_ramp), dist)));
                    blend4(t, i, p.fill, a, in_fill);
                }
            }
            if (p.stroke_on) {
                const V e = _mm_sub_ps(vabs(_mm_sub_ps(dist, r)), splat(p.half_stroke));
                const V in_ring = _mm_cmplt_ps(e, splat(1.0f));
                if (_mm_movemask_ps(in_ring) != 0) {
                    const V a = _mm_mul_ps(splat(p.stroke_unit), vclamp01(_mm_sub_ps(splat(0.75f), e)));
                    blend4(t, i, p.stroke, a, in_ring);
                }
            }
        }
    }
}

void draw_line(TileBuffer& t, const PreparedLine& p, const RasterScratch& ws, uint32_t x0, uint32_t y0,
               const Span& span) {
    const V lx0 = splat(p.x0), dx = splat(p.dx), dy = splat(p.dy), len2 = splat(p.len2);
    for (uint32_t row = span.row_lo; row < span.row_hi; ++row) {
        const V py0 = splat(static_cast<float>(y0 + row) + 0.5f - p.y0);
        for (uint32_t col = span.col_lo & ~3u; col < span.col_hi; col += 4) {
            const size_t i = size_t{row} * kTile + col;
            const V px0 = _mm_sub_ps(_mm_loadu_ps(ws.centre_x.data() + x0 + col), lx0);
            V tt = _mm_setzero_ps();
            if (p.has_length) {
                tt = vclamp01(_mm_div_ps(_mm_add_ps(_mm_mul_ps(py0, dy), _mm_mul_ps(px0, dx)), len2));
            }
            const V ny = _mm_sub_ps(py0, _mm_mul_ps(dy, tt));
            const V nx = _mm_sub_ps(px0, _mm_mul_ps(dx, tt));
            const V dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ny, ny), _mm_mul_ps(nx, nx)));
            const V e = _mm_sub_ps(dist, splat(p.half_width));
            const V near = _mm_cmplt_ps(e, splat(1.0f));
            if (_mm_movemask_ps(near) == 0) continue;
            blend4(t, i, p.colour, _mm_mul_ps(splat(p.unit), vclamp01(_mm_sub_ps(splat(0.75f), e))), near);
        }
    }
}

void store_tile(const TileBuffer& t, uint8_t* out, size_t stride, uint32_t rows, uint32_t cols) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (uint32_t row = 0; row < rows; ++row) {
        uint8_t* dst = out + row * stride;
        const size_t base = size_t{row} * kTile;
        uint32_t col = 0;
        for (; col + 4 <= cols; col += 4) {
            const __m128i r = _mm_cvttps_epi32(_mm_load_ps(t.r + base + col));
            const __m128i g = _mm_cvttps_epi32(_mm_load_ps(t.g + base + col));
            const __m128i b = _mm_cvttps_epi32(_mm_load_ps(t.b + base + col));
            const __m128i px = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                                            _mm_or_si128(_mm_slli_epi32(b, 16), opaque));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * col), px);
        }
        for (; col < cols; ++col) {
            dst[4 * col] = static_cast<uint8_t>(t.r[base + col]);
            dst[4 * col + 1] = static_cast<uint8_t>(t.g[base + col]);
            dst[4 * col + 2] = static_cast<uint8_t>(t.b[base + col]);
            dst[4 * col + 3] = 255;
        }
    }
}

void prepare_frame_columns(RasterScratch& ws, uint32_t width, uint32_t padded) {
    const float wf = static_cast<float>(width);
    const auto fit = [padded](std::vector<float>& v) {
        if (v.size() < padded) v.resize(padded);
    };
    fit(ws.centre_x);
    fit(ws.background_x2);
    fit(ws.grid_r);
    fit(ws.grid_g);
    fit(ws.grid_b);
    for (uint32_t px = 0; px < padded; ++px) {
        const float fx = static_cast<float>(px) / wf - 0.5f;
        const bool grid = px % 32 == 0;
        ws.centre_x[px] = static_cast<float>(px) + 0.5f;
        ws.background_x2[px] = fx * fx;
        ws.grid_r[px] = grid ? 3.0f : 0.0f;
        ws.grid_g[px] = grid ? 4.0f : 0.0f;
        ws.grid_b[px] = grid ? 6.0f : 0.0f;
    }
}

}  // namespace

bool rasterize_scene_into(const SdfScene& scene, uint32_t width, uint32_t height, RasterWorkspace& workspace,
                          std::span<uint8_t> rgba) {
    if (uint64_t{width} * height > rgba.size() / 4 || uint64_t{width} * height * 4 != rgba.size()) return false;
    if (width == 0 || height == 0) return true;
    if (!workspace.scratch) workspace.scratch = std::make_unique<RasterScratch>();
    RasterScratch& ws = *workspace.scratch;
    const uint32_t tiles_x = (width + kTile - 1) / kTile;
    const uint32_t tiles_y = (height + kTile - 1) / kTile;
    const size_t tile_count = size_t{tiles_x} * tiles_y;
    const size_t stride = tile_count + 1;

    ws.bin_offsets.resize(stride * kKinds);
    ws.bin_indices.clear();
    bin_kind(scene.rects, rect_box, width, height, tiles_x, tile_count, ws.bin_offsets.data() + stride * kRects, ws);
    bin_kind(scene.circles, circle_box, width, height, tiles_x, tile_count, ws.bin_offsets.data() + stride * kCircles,
             ws);
    bin_kind(scene.lines, line_box, width, height, tiles_x, tile_count, ws.bin_offsets.data() + stride * kLines, ws);
    bin_kind(scene.glyphs, glyph_box, width, height, tiles_x, tile_count, ws.bin_offsets.data() + stride * kGlyphs, ws);

    ws.rects.clear();
    for (const auto& s : scene.rects) ws.rects.push_back(prepare_rect(s, width, height));
    ws.circles.clear();
    for (const auto& s : scene.circles) ws.circles.push_back(prepare_circle(s, width, height));
    ws.lines.clear();
    for (const auto& s : scene.lines) ws.lines.push_back(prepare_line(s, width, height));
    prepare_frame_columns(ws, width, tiles_x * kTile);

    const float hf = static_cast<float>(height);
    const size_t row_stride = size_t{width} * 4;
    TileBuffer tile;
    for (uint32_t ty = 0; ty < tiles_y; ++ty) {
        const uint32_t y0 = ty * kTile;
        const uint32_t rows = std::min(kTile, height - y0);
        for (uint32_t tx = 0; tx < tiles_x; ++tx) {
            const uint32_t x0 = tx * kTile;
            const size_t index = size_t{ty} * tiles_x + tx;
            const auto bin = [&](Kind kind) {
                const size_t* starts = ws.bin_offsets.data() + stride * kind + index;
                return std::span<const uint32_t>(ws.bin_indices.data() + starts[0], starts[1] - starts[0]);
            };
            draw_background(tile, ws, x0, y0, rows, hf);
            for (const uint32_t i : bin(kRects)) {
                const Span span = span_in_tile(ws.rects[i].reach, x0, y0, rows);
                if (!span.empty()) draw_rect(tile, ws.rects[i], ws, x0, y0, span);
            }
            for (const uint32_t i : bin(kCircles)) {
                const Span span = span_in_tile(ws.circles[i].reach, x0, y0, rows);
                if (!span.empty()) draw_circle(tile, ws.circles[i], ws, x0, y0, span);
            }
            for (const uint32_t i : bin(kLines)) {
                const Span span = span_in_tile(ws.lines[i].reach, x0, y0, rows);
                if (!span.empty()) draw_line(tile, ws.lines[i], ws, x0, y0, span);
            }
            for (const uint32_t i : bin(kGlyphs)) draw_glyph(tile, scene.glyphs[i], x0, y0, rows);
            store_tile(tile, rgba.data() + y0 * row_stride + size_t{x0} * 4, row_stride, rows,
                       std::min(kTile, width - x0));
        }
    }
    return true;
}

PixelBytes rasterize_scene(const SdfScene& scene, uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels > PixelBytes().max_size() / 4) return {};
    PixelBytes rgba(pixels * 4);  // every byte is stored by the tiles: no zero fill
    RasterWorkspace workspace;
    rasterize_scene_into(scene, width, height, workspace, rgba);
    return rgba;
}

}  // namespace studio
