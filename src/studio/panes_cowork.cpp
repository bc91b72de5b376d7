/*
 * Builds the data behind the cowork and frontier panes and writes it as lines of bitmap text. The
 * caller builds one data object per posture and then calls the matching draw function for panes 0
 * to 3, after pushing each pane's card. The draw functions read the data without changing it, and
 * append to the scene.
 */
#include "studio/panes_cowork.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/text.hpp"
#include "studio/palette.hpp"
#include "studio/panes.hpp"

namespace studio {

// The initialisers fill the struct by position: the room first, then the merge report.
CoworkPaneData build_cowork_pane_data() { return {rf::build_cowork_room(), rf::run_collab_sync()}; }

// The three runs share one type, so their order here must follow the struct's fields; a swap would
// still compile and show one paradigm's results in another's pane.
FrontierPaneData build_frontier_pane_data() {
    return {rf::build_paradigm_catalog(), rf::run_paradigm("dna", 120, 45, 3), rf::run_paradigm("quantum", 120, 45, 3),
            rf::run_paradigm("homomorphic", 120, 4, 5)};
}

void draw_cowork_pane(SdfScene& scene, size_t pane, const std::array<PixelRect, 4>& panes, FrameSize frame,
                      const CoworkPaneData& data) {
    switch (pane) {
        case 0: {
            // The same lookup gives the card its subtitle, so the title and this line agree on the
            // form factor for a given width.
            const FormFactor& form = cowork_form_factor(frame.width);
            push_bitmap_text(
                scene, 30, 126, WHITE,
                fmt::format("SURFACE: {} ({}x{}) \u00b7 {} PANES", form.device, frame.width, frame.height, form.panes));
            push_bitmap_text(
                scene, 30, 154, AMBER,
                fmt::format("PEERS ONLINE: {} (DESKTOP / TABLET / PHONE / AI)", data.room.surfaces.size()));
            return;
        }
        case 1: {
            const int32_t x = panes[1].x + 18;
            push_bitmap_text(scene, x, 126, CYAN,
                             fmt::format("PENDING APPROVALS: {} \u00b7 COMPLIANCE: {}", data.room.proposals.size(),
                                         rf::check_status_text(data.room.code)));
            push_bitmap_text(scene, x, 154, GREEN,
                             fmt::format("ESCROW {} UJ -> SETTLED {} UJ", data.room.escrow_uj, data.room.settled_uj));
            return;
        }
        case 2: {
            const int32_t y = panes[2].y;
            push_bitmap_text(
                scene, 30, y + 56, WHITE,
                fmt::format("COMMUTATIVE: {} \u00b7 TOMBSTONES: {} B", data.sync.converged, data.sync.tombstone_bytes));
            // Taking a view first avoids copying the whole delta to show 20 characters; a shorter
            // one appears in full.
            push_bitmap_text(scene, 30, y + 84, CYAN,
                             fmt::format("WIRE DELTA: {}", std::string_view(data.sync.wire_delta_hex).substr(0, 20)));
            return;
        }
        case 3:
            push_bitmap_text(scene, panes[3].x + 18, panes[3].y + 56, AMBER, data.room.suggested_command);
            return;
        default:
            return;
    }
}

void draw_frontier_pane(SdfScene& scene, size_t pane, const std::array<PixelRect, 4>& panes,
                        const FrontierPaneData& data) {
    // Panes 0 to 2 show two result lines of one run each, and pane 3 lists the catalogue.
    switch (pane) {
        case 0:
            push_bitmap_text(scene, 30, 126, WHITE, data.dna.encoded);
            push_bitmap_text(scene, 30, 154, AMBER, data.dna.metric1);
            return;
        case 1:
            push_bitmap_text(scene, panes[1].x + 18, 126, WHITE, data.quantum.metric1);
            push_bitmap_text(scene, panes[1].x + 18, 154, CYAN, data.quantum.metric2);
            return;
        case 2:
            push_bitmap_text(scene, 30, panes[2].y + 56, WHITE, data.homomorphic.metric1);
            push_bitmap_text(scene, 30, panes[2].y + 84, GREEN, data.homomorphic.metric2);
            return;
        case 3:
            // Only the first four cards fit the pane.
            for (size_t k = 0; k < 4 && k < data.catalog.size(); ++k) {
                // Lines are 22 apart, so the fourth sits at panes[3].y + 116. A shorter catalogue
                // gives fewer lines. The key is upper-cased, the metrics text is used as it comes.
                const rf::ParadigmCard& card = data.catalog[k];
                push_bitmap_text(
                    scene, panes[3].x + 18, panes[3].y + 50 + 22 * static_cast<int32_t>(k), GREY,
                    fmt::format("{}. {} \u2014 {}", card.ordinal, base::to_upper_ascii(card.key), card.metrics));
            }
            return;
        default:
            return;
    }
}

}  // namespace studio
