/*
 * Resolves a click in two steps: find_hit picks a region from the frame's hit list, and
 * apply_hit_action turns that region's action text into a new focus or posture.
 */
#include "studio/clicks.hpp"

namespace studio {
namespace {

constexpr std::string_view kFocusActions[] = {"focus_pane_0", "focus_pane_1", "focus_pane_2", "focus_pane_3"};

}  // namespace

bool region_contains(const HitRegion& region, int32_t px, int32_t py) {
    // Widened so that a region reaching the edge of the 32-bit range cannot overflow.
    const int64_t x = px;
    const int64_t y = py;
    // A width or height of zero or less contains no point. With x = 2147483640 and w = 10 the
    // right edge is 2147483650, which only the 64-bit sum can hold.
    return region.x <= x && x < int64_t{region.x} + region.w && region.y <= y && y < int64_t{region.y} + region.h;
}

const HitRegion* find_hit(std::span<const HitRegion> regions, int32_t px, int32_t py) {
    for (const HitRegion& region : regions)
        if (region_contains(region, px, py)) return &region;
    return nullptr;
}

void apply_hit_action(std::string_view action, Posture& posture, std::optional<uint32_t>& focus) {
    // The array index is the pane number, so the order of kFocusActions matters.
    for (uint32_t pane = 0; pane < std::size(kFocusActions); ++pane) {
        if (action == kFocusActions[pane]) {
            focus = pane;
            return;
        }
    }
    for (const PostureInfo& info : postures()) {
        if (action == info.chip_region) {
            posture = info.posture;
            return;
        }
    }
}

}  // namespace studio
