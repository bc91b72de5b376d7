// The desktop window: one native window that shows the studio frame and turns left
// clicks on its hit regions into posture and focus changes. The window shell is SDL2
// on its X11 and Wayland back-ends only; everything runs on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/compose.hpp"
#include "studio/posture.hpp"

namespace studio {

inline constexpr uint32_t GUI_LOGICAL_WIDTH = 1440;
inline constexpr uint32_t GUI_LOGICAL_HEIGHT = 900;

// The application's state between events.
struct GuiApp {
    Posture posture = Posture::Spectrum;
    std::optional<uint32_t> focus;  // set by pane clicks, never cleared
    uint32_t tick = 0;              // clicks that hit a region, wrapping
    double cursor_x = 0.0;          // last cursor position, kept when the cursor leaves
    double cursor_y = 0.0;
    std::vector<HitRegion> hits;  // of the last composed frame
};

// A left press at the stored cursor position, tested at the position times `scale` and
// at the position as it is. True when a region was hit: the action is applied, the
// click counted, and the window wants a redraw. A miss changes nothing.
bool click_gui_app(GuiApp& app, double scale);

struct PixelSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The size a redraw composes at: the window's inner size in physical pixels raised to
// 640x480, or 1440x900 when there is no window.
PixelSize gui_frame_size(std::optional<PixelSize> window_inner);

// Writes the top-left `cols` x `rows` pixels of an RGBA frame of `frame_width` pixels a
// row as 32-bit 0x00RRGGBB words into a buffer of `pitch_bytes` bytes a row.
void pack_frame_xrgb(const RenderedFrame& frame, uint32_t frame_width, void* buffer, size_t pitch_bytes, uint32_t cols,
                     uint32_t rows);

enum class GuiRunStatus {
    Closed,           // the window was closed, or could not be created
    LoopUnavailable,  // no event loop: no display reachable
    RunFailed,        // the event loop ended with an error
};

struct GuiRunOutcome {
    GuiRunStatus status = GuiRunStatus::Closed;
    std::string reason;  // the shell's error text for the two failures
};

// Opens the window and runs its event loop until it is closed.
GuiRunOutcome run_gui_window(Posture posture);

}  // namespace studio
