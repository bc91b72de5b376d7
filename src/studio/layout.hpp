// Studio geometry: the frame size, the header chips, the 2x2 pane grid and the plot
// geometry inside the panes. Everything a pane draws is placed from these numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace studio {

// Frames are never smaller than this; smaller requests are raised to it.
inline constexpr uint32_t MIN_FRAME_WIDTH = 640;
inline constexpr uint32_t MIN_FRAME_HEIGHT = 480;
// Frames are never larger than this: 16384 pixels a side and 2^26 pixels in all
// (256 MiB of RGBA), so that every coordinate stays far inside signed 32-bit range.
inline constexpr uint32_t MAX_FRAME_SIDE = 16384;
inline constexpr uint64_t MAX_FRAME_PIXELS = uint64_t{1} << 26;

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};

// The composed size of a requested one: raised to 640x480; nothing when the raised
// size is beyond the limits above.
std::optional<FrameSize> checked_frame_size(uint32_t width, uint32_t height);
// The same, but always a size: beyond the limits, each side is capped at MAX_FRAME_SIDE
// and then the height is cut so the frame holds at most MAX_FRAME_PIXELS.
FrameSize composed_frame_size(uint32_t width, uint32_t height);

struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const PixelRect&) const = default;
};

struct StudioLayout {
    FrameSize size;
    std::array<PixelRect, 4> chips;  // posture order
    std::array<PixelRect, 4> panes;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right
};

StudioLayout studio_layout(FrameSize size);

// Spectrum posture, pane 0: the PSD plot well and the waterfall under it.
struct SpectrumPlotGeometry {
    int32_t x = 30;
    int32_t y = 112;
    int32_t pw = 0;  // plot width
    int32_t ph = 0;  // plot height
    int32_t d = 0;   // half of the pane's usable height, the split between plot and waterfall
    int32_t waterfall_top = 0;
    int32_t waterfall_height = 0;
    float row_h = 0;   // one waterfall row
    float cell_w = 0;  // one waterfall bin
};
SpectrumPlotGeometry spectrum_plot_geometry(const PixelRect& pane0, int32_t waterfall_rows);

// Spectrum posture, pane 1: the constellation disc.
struct DiscGeometry {
    int32_t cx = 0;
    int32_t cy = 0;
    int32_t r = 0;
};
DiscGeometry constellation_geometry(const PixelRect& pane1);

// Spectrum posture, pane 2: the width of one flowgraph node card.
int32_t flow_card_width(const PixelRect& pane2);

// Smith posture, pane 0: the chart's unit circle.
DiscGeometry smith_chart_geometry(const PixelRect& pane0);

// Smith posture, pane 1: the return-loss plot well.
struct PlotRect {
    int32_t x = 0;
    int32_t y = 114;
    int32_t pw = 0;
    int32_t ph = 0;
};
PlotRect return_loss_geometry(const PixelRect& pane1);

}  // namespace studio
