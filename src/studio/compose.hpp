// The studio frame: header, posture chips and the 2x2 pane grid, rasterized and digested.
// The one renderer behind render-frame, the desktop window and the web view.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/digest.hpp"
#include "base/expected.hpp"
#include "studio/large_buffer.hpp"
#include "studio/layout.hpp"
#include "studio/posture.hpp"

namespace studio {

// A clickable rectangle of a frame. Names and actions are constant texts.
struct HitRegion {
    std::string_view name;
    std::string_view action;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const HitRegion&) const = default;
};

struct RenderedFrame {
    int32_t width = 0;  // the composed size: rgba holds width * height pixels
    int32_t height = 0;
    PixelBytes rgba;              // rows top to bottom, each pixel R, G, B, 255
    base::Blake3Digest digest{};  // BLAKE3 of exactly the rgba bytes
    std::vector<HitRegion> hits;  // the four chips, then pane_0 .. pane_3
};

// Composes one frame. The size is raised to 640x480 (and held to the limits of
// composed_frame_size; callers that must refuse larger sizes check checked_frame_size
// first). `focus` 0..3 draws that pane focused; none or a larger value focuses nothing.
// `tick` only selects the signal level of the mission snapshot: 145 + 5 * (tick mod 5).
RenderedFrame compose_frame(uint32_t width, uint32_t height, Posture posture, std::optional<uint32_t> focus,
                            uint32_t tick);

// A frame (focus none, tick 0) and its PNG file.
struct FramePng {
    RenderedFrame frame;
    std::vector<uint8_t> png;
};

// Composes and encodes one frame. The error is "not enough memory for a WxH frame" (the
// composed size) when the machine lacks the memory for either step, or the encoder's
// "png header error: ...".
base::Expected<FramePng> render_frame_png(uint32_t width, uint32_t height, Posture posture);

// The snapshot level a tick selects.
uint32_t snapshot_level(uint32_t tick);

}  // namespace studio
