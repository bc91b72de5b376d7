// The 2x2 pane grid: one card per pane and the contents each posture draws into it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rf/mission/presets.hpp"
#include "studio/layout.hpp"
#include "studio/posture.hpp"
#include "studio/sdf_scene.hpp"

namespace studio {

// A pane card: rounded panel, a title chip in the accent colour and the subtitle beside
// it. A focused card wears an accent border with a glow.
void draw_pane(SdfScene& scene, const PixelRect& pane, bool focused, std::string_view title, std::string_view subtitle,
               uint32_t accent);

struct PaneCard {
    std::string_view title;
    std::string_view subtitle;
    uint32_t accent;
};

// The cowork posture's form factor follows the frame width.
struct FormFactor {
    std::string_view device;
    std::string_view layout_title;
    int32_t panes;
};
const FormFactor& cowork_form_factor(int32_t frame_width);

// The four cards and contents of the posture, in pane order. `focus` names the focused
// pane; any value above 3, or none, focuses nothing.
void build_posture_panes(SdfScene& scene, Posture posture, const std::array<PixelRect, 4>& panes,
                         std::optional<uint32_t> focus, FrameSize frame, const rf::MissionSnapshot& snapshot);

// The heat-map colour of a waterfall cell (hundredths of a dB).
uint32_t waterfall_heat(int32_t value_cdb);

}  // namespace studio
