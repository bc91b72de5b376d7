#include "studio/layout.hpp"

#include <algorithm>

#include "studio/posture.hpp"

namespace studio {

// Every geometry formula below runs in signed 32-bit integers with truncating division,
// except where a fraction is what the picture needs (waterfall rows and cells, the Smith
// r = 2 circle, point positions in the plots): those convert the integer operands to
// float first and then evaluate the formula left to right as written.

namespace {

constexpr uint32_t raised(uint32_t requested, uint32_t minimum) { return std::max(requested, minimum); }

}  // namespace

std::optional<FrameSize> checked_frame_size(uint32_t width, uint32_t height) {
    const uint32_t w = raised(width, MIN_FRAME_WIDTH);
    const uint32_t h = raised(height, MIN_FRAME_HEIGHT);
    if (w > MAX_FRAME_SIDE || h > MAX_FRAME_SIDE) return std::nullopt;
    if (uint64_t{w} * uint64_t{h} > MAX_FRAME_PIXELS) return std::nullopt;
    return FrameSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

FrameSize composed_frame_size(uint32_t width, uint32_t height) {
    const uint32_t w = std::min(raised(width, MIN_FRAME_WIDTH), MAX_FRAME_SIDE);
    uint32_t h = std::min(raised(height, MIN_FRAME_HEIGHT), MAX_FRAME_SIDE);
    // w <= 16384 keeps the cut height at 4096 or more, above the minimum.
    h = static_cast<uint32_t>(std::min<uint64_t>(h, MAX_FRAME_PIXELS / w));
    return FrameSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

StudioLayout studio_layout(FrameSize size) {
    StudioLayout layout;
    layout.size = size;
    const int32_t W = size.width;
    const int32_t H = size.height;

    // Header chips, right-aligned from a fixed start, 10 pixels apart.
    int32_t x = W - 402;
    for (const PostureInfo& info : postures()) {
        const int32_t w = 8 * static_cast<int32_t>(info.chip_label.size()) + 20;
        layout.chips[static_cast<size_t>(info.posture)] = PixelRect{x, 22, w, 26};
        x += w + 10;
    }

    // The 2x2 grid below the header: 12-pixel margin and gutter; the left column takes
    // 54 % of the width on wide frames, half on narrow ones.
    const int32_t cw = W - 24;
    const int32_t ch = H - 82;
    const int32_t th = (ch - 12) * 52 / 100;
    const int32_t p = W >= 960 ? 54 : 50;
    const int32_t lw = p * (cw - 12) / 100;
    const int32_t rw = std::max(cw - 12 - lw, 32);
    const int32_t bh = std::max(ch - th - 12, 32);
    layout.panes = {
        PixelRect{12, 70, lw, th},
        PixelRect{lw + 24, 70, rw, th},
        PixelRect{12, th + 82, lw, bh},
        PixelRect{lw + 24, th + 82, rw, bh},
    };
    return layout;
}

SpectrumPlotGeometry spectrum_plot_geometry(const PixelRect& pane0, int32_t waterfall_rows) {
    SpectrumPlotGeometry g;
    g.pw = pane0.w - 36;
    g.d = (pane0.h - 60) / 2;
    g.ph = g.d - 4;
    g.waterfall_top = g.d + 118;
    g.waterfall_height = std::max(pane0.h - g.d - 64, 40);
    g.row_h = static_cast<float>(g.waterfall_height) / static_cast<float>(std::max(waterfall_rows, 1));
    g.cell_w = static_cast<float>(g.pw) / 64.0f;
    return g;
}

DiscGeometry constellation_geometry(const PixelRect& pane1) {
    return DiscGeometry{
        pane1.x + pane1.w / 2,
        70 + (pane1.h - 90) / 2 + 44,
        std::max((std::min(pane1.w, pane1.h) - 110) / 2, 50),
    };
}

int32_t flow_card_width(const PixelRect& pane2) { return (pane2.w - 64) / 3; }

DiscGeometry smith_chart_geometry(const PixelRect& pane0) {
    return DiscGeometry{
        pane0.w / 2 + 12,
        (pane0.h - 56) / 2 + 108,
        std::max((std::min(pane0.w, pane0.h - 46) - 42) / 2, 60),
    };
}

PlotRect return_loss_geometry(const PixelRect& pane1) {
    return PlotRect{pane1.x + 18, 114, pane1.w - 36, pane1.h < 147 ? 60 : pane1.h - 86};
}

}  // namespace studio
