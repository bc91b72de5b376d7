// Clicks on a studio frame: which hit region a point lands in, and what its action does.
// The desktop window and the web view resolve clicks the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "studio/compose.hpp"

namespace studio {

// x <= px < x + w and y <= py < y + h: the left and top edges belong to the region, the
// right and bottom edges do not.
bool region_contains(const HitRegion& region, int32_t px, int32_t py);

// The first region in list order that contains the point, or null.
const HitRegion* find_hit(std::span<const HitRegion> regions, int32_t px, int32_t py);

// "focus_pane_0" .. "focus_pane_3" focus that pane; "posture_spectrum", "posture_smith",
// "posture_cowork" and "posture_frontier" select that posture; any other action changes nothing.
void apply_hit_action(std::string_view action, Posture& posture, std::optional<uint32_t>& focus);

}  // namespace studio
