/*
 * Builds one studio frame from a size, posture, focus and tick, then optionally encodes it as PNG.
 * The requested size is first brought within limits, and one layout computed from it places both
 * the drawn shapes and the hit regions, so clicks match the picture. Header and panes fill a
 * scene, which is rasterized and digested last.
 */
#include "studio/compose.hpp"

#include <new>
#include <utility>

#include <fmt/format.h>

#include "rf/mission/presets.hpp"
#include "studio/palette.hpp"
#include "studio/panes.hpp"
#include "studio/png.hpp"
#include "studio/rasterize.hpp"
#include "studio/sdf_scene.hpp"

namespace studio {
namespace {

constexpr std::string_view kHeaderTitle =
    "ZORVIKMESA RUZA \u00b7 PURE-NATIVE RF/SDR/VNA STUDIO \u00b7 ZERO WEBVIEW \u00b7 BIT-EXACT";

constexpr std::string_view kPaneNames[] = {"pane_0", "pane_1", "pane_2", "pane_3"};
// These texts must equal the ones apply_hit_action compares with, or a click on a pane does
// nothing. HitRegion keeps only views, so the texts need static storage.
constexpr std::string_view kPaneActions[] = {"focus_pane_0", "focus_pane_1", "focus_pane_2", "focus_pane_3"};

float to_f32(int32_t v) { return static_cast<float>(v); }

void push_header(SdfScene& scene, const StudioLayout& layout, Posture current, std::vector<HitRegion>& hits) {
    const int32_t W = layout.size.width;
    push_rect(scene, SdfRect{12.0f, 12.0f, to_f32(W - 24), 46.0f, 10.0f, pack_rgba(13, 20, 36, 245),
                             pack_rgba(41, 61, 95, 255), 1.2f, TRANSPARENT, 0.0f});
    push_bitmap_text(scene, 28, 30, CYAN, kHeaderTitle);
    for (const PostureInfo& info : postures()) {
        // Indexed by the posture's value, just as studio_layout stores the chips, so label and
        // rectangle stay paired whatever order postures() has.
        const PixelRect& chip = layout.chips[static_cast<size_t>(info.posture)];
        const bool selected = info.posture == current;
        push_rect(scene, SdfRect{to_f32(chip.x), to_f32(chip.y), to_f32(chip.w), to_f32(chip.h), 6.0f,
                                 selected ? pack_rgba(245, 158, 11, 45) : pack_rgba(20, 30, 50, 220),
                                 selected ? AMBER : pack_rgba(45, 65, 96, 255), 1.2f, TRANSPARENT, 0.0f});
        push_bitmap_text(scene, chip.x + 10, 31, selected ? AMBER : GREY, info.chip_label);
        // The chip's region text serves as name and action alike, since apply_hit_action looks a
        // posture up by chip_region.
        hits.push_back(HitRegion{info.chip_region, info.chip_region, chip.x, chip.y, chip.w, chip.h});
    }
}

}  // namespace

// Tick 7 leaves remainder 2 and gives 155; the levels cycle through 145 to 165.
uint32_t snapshot_level(uint32_t tick) { return 145 + 5 * (tick % 5); }

RenderedFrame compose_frame(uint32_t width, uint32_t height, Posture posture, std::optional<uint32_t> focus,
                            uint32_t tick) {
    // Everything below uses this size, not the request: 100x100 becomes 640x480, and 20000x20000
    // becomes 16384x4096.
    const FrameSize size = composed_frame_size(width, height);
    const StudioLayout layout = studio_layout(size);

    RenderedFrame frame;
    frame.width = size.width;
    frame.height = size.height;
    frame.hits.reserve(8);

    SdfScene scene;
    push_header(scene, layout, posture, frame.hits);
    for (size_t n = 0; n < 4; ++n) {
        const PixelRect& pane = layout.panes[n];
        // Panes follow the chips in the list, and find_hit takes the first match. The two never
        // compete: chips end at y = 48 and panes start at y = 70.
        frame.hits.push_back(HitRegion{kPaneNames[n], kPaneActions[n], pane.x, pane.y, pane.w, pane.h});
    }

    // Every posture runs the snapshot, whether its panes show it or not.
    const rf::MissionSnapshot snapshot = rf::run_mission_preset(snapshot_level(tick));
    build_posture_panes(scene, posture, layout.panes, focus, size, snapshot);

    frame.rgba = rasterize_scene(scene, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
    // Must follow rasterization, because the digest covers the finished pixel bytes.
    frame.digest = base::blake3_digest(frame.rgba);
    return frame;
}

base::Expected<FramePng> render_frame_png(uint32_t width, uint32_t height, Posture posture) {
    // The frame and its encoding are where a large size meets the machine's memory; the
    // shortage stays here and comes back as an error.
    try {
        FramePng out{compose_frame(width, height, posture, std::nullopt, 0), {}};
        auto png = encode_png_rgba(static_cast<uint32_t>(out.frame.width), static_cast<uint32_t>(out.frame.height),
                                   out.frame.rgba);
        if (!png) return base::Error{fmt::format("png header error: {}", png.error())};
        out.png = std::move(*png);
        return out;
    } catch (const std::bad_alloc&) {
        // The size is computed again because `out` no longer exists here; its buffers were
        // released during unwinding. The message therefore names the composed size, not the
        // requested one.
        const FrameSize size = composed_frame_size(width, height);
        return base::Error{fmt::format("not enough memory for a {}x{} frame", size.width, size.height)};
    }
}

}  // namespace studio
