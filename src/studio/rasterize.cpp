#include "studio/rasterize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rf/number_text.hpp"

namespace studio {
namespace {

// Every float below is single precision and each formula is evaluated left to right as
// written; the frame's bytes depend on it. max and min keep the operand order of the
// SSE instructions (the second operand wins a tie or a NaN).
inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }
inline float clampf(float v, float lo, float hi) { return minf(maxf(v, lo), hi); }

// round(src*a + dst*(1-a)), half away from zero, clamped to 0..255.
inline float blend_channel(float src, float dst, float a) {
    const float v = src * a + dst * (1.0f - a);
    return static_cast<float>(rf::saturate_cast<uint8_t>(std::round(v)));
}

struct Pixel {
    float r, g, b;
};

inline void blend(Pixel& p, uint32_t colour, float a) {
    if (a <= 0.001f) return;
    p.r = blend_channel(static_cast<float>(colour_r(colour)), p.r, a);
    p.g = blend_channel(static_cast<float>(colour_g(colour)), p.g, a);
    p.b = blend_channel(static_cast<float>(colour_b(colour)), p.b, a);
}

inline float alpha_unit(uint32_t colour) { return static_cast<float>(colour_a(colour)) / 255.0f; }

Pixel background(uint32_t px, uint32_t py, float wf, float hf) {
    const float fx = static_cast<float>(px) / wf - 0.5f;
    const float fy = static_cast<float>(py) / hf - 0.42f;
    const float c = maxf(0.0f, 1.0f - 1.4f * (fx * fx + fy * fy));
    float r = 7.0f + 6.0f * c;
    float g = 12.0f + 10.0f * c;
    float b = 21.0f + 17.0f * c;
    if (px % 32 == 0 || py % 32 == 0) {
        r = r + 3.0f;
        g = g + 4.0f;
        b = b + 6.0f;
    }
    return {static_cast<float>(rf::saturate_cast<uint8_t>(r)), static_cast<float>(rf::saturate_cast<uint8_t>(g)),
            static_cast<float>(rf::saturate_cast<uint8_t>(b))};
}

void draw_rect(Pixel& p, const SdfRect& s, float sx, float sy) {
    const float hw = s.w * 0.5f;
    const float hh = s.h * 0.5f;
    const float qx = std::fabs(sx - (s.x + hw)) - maxf(hw - s.radius, 0.0f);
    const float qy = std::fabs(sy - (s.y + hh)) - maxf(hh - s.radius, 0.0f);
    const float ox = maxf(qx, 0.0f);
    const float oy = maxf(qy, 0.0f);
    const float d = minf(maxf(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy) - s.radius;
    if (s.glow_radius > 0.0f && d > 0.0f && d < s.glow_radius) {
        const float t = 1.0f - d / s.glow_radius;
        blend(p, s.glow, minf(t * t, 1.0f) * static_cast<float>(colour_a(s.glow)) / 255.0f);
    }
    if (d < 1.0f) {
        const float k = clampf(0.5f - d, 0.0f, 1.0f);
        blend(p, s.fill, alpha_unit(s.fill) * k);
        if (s.border_width > 0.0f && d >= -0.5f - s.border_width) {
            const float band = minf(maxf(d + s.border_width + 0.5f, 0.0f), 1.0f);
            blend(p, s.border, clampf(k * band, 0.0f, 1.0f) * static_cast<float>(colour_a(s.border)) / 255.0f);
        }
    }
}

void draw_circle(Pixel& p, const SdfCircle& s, float sx, float sy) {
    const float ey = sy - s.cy;
    const float ex = sx - s.cx;
    const float dist = std::sqrt(ey * ey + ex * ex);
    if (colour_a(s.fill) != 0 && dist < s.r + 0.8f) {
        blend(p, s.fill, alpha_unit(s.fill) * clampf(s.r + 0.5f - dist, 0.0f, 1.0f));
    }
    if (s.stroke_width > 0.0f && colour_a(s.stroke) != 0) {
        const float e = std::fabs(dist - s.r) - 0.5f * s.stroke_width;
        if (e < 1.0f) blend(p, s.stroke, alpha_unit(s.stroke) * clampf(0.75f - e, 0.0f, 1.0f));
    }
}

void draw_line(Pixel& p, const SdfLine& s, float sx, float sy) {
    const float dx = s.x1 - s.x0;
    const float dy = s.y1 - s.y0;
    const float len2 = dx * dx + dy * dy;
    float t = 0.0f;
    if (len2 > 0.000001f) t = clampf(((sy - s.y0) * dy + (sx - s.x0) * dx) / len2, 0.0f, 1.0f);
    const float ny = sy - s.y0 - dy * t;
    const float nx = sx - s.x0 - dx * t;
    const float dist = std::sqrt(ny * ny + nx * nx);
    const float e = dist - 0.5f * s.width;
    if (e < 1.0f) blend(p, s.colour, alpha_unit(s.colour) * clampf(0.75f - e, 0.0f, 1.0f));
}

void draw_glyph(Pixel& p, const SdfGlyph& s, uint32_t px, uint32_t py) {
    const int64_t scale = s.scale;
    const int64_t u = int64_t{px} - s.x;
    const int64_t v = int64_t{py} - s.y;
    if (u < 0 || v < 0 || u >= 8 * scale || v >= 8 * scale) return;
    const int64_t row = v / scale;
    const int64_t column = u / scale;
    if ((s.bitmap >> (row * 8 + 7 - column) & 1) == 0) return;
    blend(p, s.colour, alpha_unit(s.colour));
}

// Clipped pixel box [x_lo, x_hi) x [y_lo, y_hi).
struct Box {
    uint32_t x_lo, y_lo, x_hi, y_hi;
    bool empty() const { return x_lo >= x_hi || y_lo >= y_hi; }
};

uint32_t clip_coord(int64_t v, uint32_t limit) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, limit)); }

Box float_box(float x_lo, float y_lo, float x_hi, float y_hi, uint32_t w, uint32_t h) {
    return {clip_coord(rf::saturate_cast<int64_t>(std::floor(x_lo)), w),
            clip_coord(rf::saturate_cast<int64_t>(std::floor(y_lo)), h),
            clip_coord(rf::saturate_cast<int64_t>(std::ceil(x_hi)), w),
            clip_coord(rf::saturate_cast<int64_t>(std::ceil(y_hi)), h)};
}

Box rect_box(const SdfRect& s, uint32_t w, uint32_t h) {
    const float grow = maxf(s.glow_radius, 0.0f) + 2.0f;
    return float_box(s.x - grow, s.y - grow, s.x + s.w + grow, s.y + s.h + grow, w, h);
}

Box line_box(const SdfLine& s, uint32_t w, uint32_t h) {
    const float grow = s.width + 2.0f;
    return float_box(minf(s.x0, s.x1) - grow, minf(s.y0, s.y1) - grow, maxf(s.x0, s.x1) + grow,
                     maxf(s.y0, s.y1) + grow, w, h);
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

// Flat bins: count each tile's entries, prefix-sum into offsets, then fill.
template <typename Prim, typename BoxFn>
void bin_kind(const std::vector<Prim>& prims, BoxFn box_of, uint32_t w, uint32_t h, uint32_t tiles_x,
              size_t tile_count, std::vector<size_t>& offsets, size_t offset_base,
              std::vector<uint32_t>& indices, std::vector<uint32_t>& boxes) {
    boxes.clear();
    size_t* count = offsets.data() + offset_base;
    std::fill(count, count + tile_count + 1, size_t{0});
    for (const Prim& p : prims) {
        const Box b = box_of(p, w, h);
        boxes.insert(boxes.end(), {b.x_lo, b.y_lo, b.x_hi, b.y_hi});
        if (b.empty()) continue;
        for (uint32_t ty = b.y_lo / kTileSize; ty <= (b.y_hi - 1) / kTileSize; ++ty) {
            for (uint32_t tx = b.x_lo / kTileSize; tx <= (b.x_hi - 1) / kTileSize; ++tx) {
                ++count[size_t{ty} * tiles_x + tx + 1];
            }
        }
    }
    const size_t base = indices.size();
    count[0] = base;
    for (size_t t = 1; t <= tile_count; ++t) count[t] += count[t - 1];
    indices.resize(count[tile_count]);
    // Fill with a moving cursor per tile (count[t] is the start of tile t's bin); the
    // cursors end at the next tile's start, so shift them back afterwards.
    for (size_t i = 0; i < prims.size(); ++i) {
        const uint32_t* bx = boxes.data() + 4 * i;
        if (bx[0] >= bx[2] || bx[1] >= bx[3]) continue;
        for (uint32_t ty = bx[1] / kTileSize; ty <= (bx[3] - 1) / kTileSize; ++ty) {
            for (uint32_t tx = bx[0] / kTileSize; tx <= (bx[2] - 1) / kTileSize; ++tx) {
                indices[count[size_t{ty} * tiles_x + tx]++] = static_cast<uint32_t>(i);
            }
        }
    }
    for (size_t t = tile_count; t > 0; --t) count[t] = count[t - 1];
    count[0] = base;
}

}  // namespace

bool rasterize_scene_into(const SdfScene& scene, uint32_t width, uint32_t height, RasterWorkspace& ws,
                          std::span<uint8_t> rgba) {
    if (uint64_t{width} * height > rgba.size() / 4 || uint64_t{width} * height * 4 != rgba.size()) return false;
    if (width == 0 || height == 0) return true;
    const uint32_t tiles_x = (width + kTileSize - 1) / kTileSize;
    const uint32_t tiles_y = (height + kTileSize - 1) / kTileSize;
    const size_t tile_count = size_t{tiles_x} * tiles_y;
    const size_t stride = tile_count + 1;

    ws.bin_offsets.assign(stride * kKinds, 0);
    ws.bin_indices.clear();
    bin_kind(scene.rects, rect_box, width, height, tiles_x, tile_count, ws.bin_offsets, stride * kRects,
             ws.bin_indices, ws.boxes);
    bin_kind(scene.circles, circle_box, width, height, tiles_x, tile_count, ws.bin_offsets, stride * kCircles,
             ws.bin_indices, ws.boxes);
    bin_kind(scene.lines, line_box, width, height, tiles_x, tile_count, ws.bin_offsets, stride * kLines,
             ws.bin_indices, ws.boxes);
    bin_kind(scene.glyphs, glyph_box, width, height, tiles_x, tile_count, ws.bin_offsets, stride * kGlyphs,
             ws.bin_indices, ws.boxes);

    const float wf = static_cast<float>(width);
    const float hf = static_cast<float>(height);
    for (uint32_t ty = 0; ty < tiles_y; ++ty) {
        for (uint32_t tx = 0; tx < tiles_x; ++tx) {
            const size_t tile = size_t{ty} * tiles_x + tx;
            const auto bin = [&](Kind kind) {
                const size_t* off = ws.bin_offsets.data() + stride * kind + tile;
                return std::span<const uint32_t>(ws.bin_indices.data() + off[0], off[1] - off[0]);
            };
            const auto rects = bin(kRects);
            const auto circles = bin(kCircles);
            const auto lines = bin(kLines);
            const auto glyphs = bin(kGlyphs);
            const uint32_t y_end = std::min(height, (ty + 1) * kTileSize);
            const uint32_t x_end = std::min(width, (tx + 1) * kTileSize);
            for (uint32_t py = ty * kTileSize; py < y_end; ++py) {
                for (uint32_t px = tx * kTileSize; px < x_end; ++px) {
                    Pixel p = background(px, py, wf, hf);
                    const float sx = static_cast<float>(px) + 0.5f;
                    const float sy = static_cast<float>(py) + 0.5f;
                    for (const uint32_t i : rects) draw_rect(p, scene.rects[i], sx, sy);
                    for (const uint32_t i : circles) draw_circle(p, scene.circles[i], sx, sy);
                    for (const uint32_t i : lines) draw_line(p, scene.lines[i], sx, sy);
                    for (const uint32_t i : glyphs) draw_glyph(p, scene.glyphs[i], px, py);
                    uint8_t* out = rgba.data() + (size_t{py} * width + px) * 4;
                    out[0] = static_cast<uint8_t>(p.r);
                    out[1] = static_cast<uint8_t>(p.g);
                    out[2] = static_cast<uint8_t>(p.b);
                    out[3] = 255;
                }
            }
        }
    }
    return true;
}

std::vector<uint8_t> rasterize_scene(const SdfScene& scene, uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels > std::numeric_limits<size_t>::max() / 4 || pixels > std::vector<uint8_t>().max_size() / 4) return {};
    std::vector<uint8_t> rgba(pixels * 4);
    RasterWorkspace workspace;
    rasterize_scene_into(scene, width, height, workspace, rgba);
    return rgba;
}

}  // namespace studio
