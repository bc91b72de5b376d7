// Contents of the cowork and frontier postures' panes: the co-work room with its merge,
// and the paradigm catalogue with three paradigm runs. Each pane's contents are drawn
// right after its card.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "rf/collab/cowork.hpp"
#include "rf/frontier/paradigms.hpp"
#include "studio/layout.hpp"
#include "studio/sdf_scene.hpp"

namespace studio {

// What the cowork panes show, built afresh for every frame.
struct CoworkPaneData {
    rf::CoworkRoom room;
    rf::CollabSyncReport sync;
};
CoworkPaneData build_cowork_pane_data();

// What the frontier panes show, built afresh for every frame.
struct FrontierPaneData {
    std::vector<rf::ParadigmCard> catalog;
    rf::ParadigmRun dna;
    rf::ParadigmRun quantum;
    rf::ParadigmRun homomorphic;
};
FrontierPaneData build_frontier_pane_data();

// Pane `pane` (0..3) of each posture; any other index draws nothing.
void draw_cowork_pane(SdfScene& scene, size_t pane, const std::array<PixelRect, 4>& panes, FrameSize frame,
                      const CoworkPaneData& data);
void draw_frontier_pane(SdfScene& scene, size_t pane, const std::array<PixelRect, 4>& panes,
                        const FrontierPaneData& data);

}  // namespace studio
