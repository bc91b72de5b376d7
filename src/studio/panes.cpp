/*
 * Turns a posture and a mission snapshot into scene primitives for four panes. build_posture_panes
 * selects the posture and, pane by pane, pushes the card through draw_cards and draw_pane and then
 * the contents, so the contents follow their panel in the scene. Spectrum and Smith contents are
 * drawn by the functions here; cowork and frontier contents come from data built during the call
 * and handed to the functions of panes_cowork. The drawing functions hold no state between calls:
 * all of them append to the one scene they are given.
 */
#include "studio/panes.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "studio/palette.hpp"
#include "studio/panes_cowork.hpp"

namespace studio {
namespace {

// Pane texts are formatted into the buffer's inline storage: no heap for a pane line.
template <typename... Args>
void push_text(SdfScene& scene, int32_t x, int32_t y, uint32_t colour, fmt::format_string<Args...> format,
               Args&&... args) {
    // The buffer holds no terminating zero, so the text is passed on with its length. The view
    // dies with this function.
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
    push_bitmap_text(scene, x, y, colour, std::string_view(text.data(), text.size()));
}

// Takes int64_t so that int32_t coordinates and widened sums convert without a cast at the call.
// Above 2^24 a float no longer holds every integer.
float to_f32(int64_t v) { return static_cast<float>(v); }

// A rectangle without glow: the last two fields are the glow colour and its width, which draw_pane
// sets itself for a focused card.
void rect(SdfScene& scene, float x, float y, float w, float h, float radius, uint32_t fill, uint32_t border,
          float border_width) {
    push_rect(scene, SdfRect{x, y, w, h, radius, fill, border, border_width, TRANSPARENT, 0.0f});
}

void line(SdfScene& scene, float x0, float y0, float x1, float y1, float width, uint32_t colour) {
    push_line(scene, SdfLine{x0, y0, x1, y1, width, colour});
}

void circle(SdfScene& scene, float cx, float cy, float r, float stroke_width, uint32_t fill, uint32_t stroke) {
    push_circle(scene, SdfCircle{cx, cy, r, stroke_width, fill, stroke});
}

using Cards = std::array<PaneCard, 4>;

// The index in each of these tables is the pane number, so the order must match the drawing calls
// in build_posture_panes.
constexpr Cards kSpectrumCards = {{
    {"PSD + CFAR", "915 MHZ LORA CSS \u00b7 61 PJ CFAR + WATERFALL", CYAN},
    {"IQ SYMBOLS", "CYCLOSTATIONARY CONSTELLATION + SNR", AMBER},
    {"Z^-1 DAG", "SYNCHRONOUS DSP FLOWGRAPH + JOULE ESCROW", GREEN},
    {"DISSECTOR", "SIGMF + 48B/164B/BLE/802.15.4 + 302A(D)", CYAN},
}};

constexpr Cards kSmithCards = {{
    {"SMITH", "TOUCHSTONE .S1P GAMMA CHART -> 50 OHM", AMBER},
    {"S11 RETURN LOSS", "880-950 MHZ GUARDRAIL PATCH VSWR SWEEP", CYAN},
    {"L-NETWORK", "AUTO-SYNTHESIZED 50-OHM IMPEDANCE MATCH", GREEN},
    {"CONDUITS", "SOAPY / SCPI / SIGMF / EXTENSION PLUGINS", CYAN},
}};

// Pane 0's subtitle is the form factor's layout title; filled in per frame.
constexpr Cards kCoworkCards = {{
    {"FORM FACTOR", "", CYAN},
    {"AI CO-WORK", "ORIGIN: AI-PROPOSED \u00b7 HUMAN APPROVAL GATE", AMBER},
    {"ZWCG MERGE", "ZERO-TOMBSTONE CAUSAL COMMUTATIVE LOG", GREEN},
    {"CLI MIRROR", "1:1 DESKTOP / TABLET / PHONE / TERMINAL SYNC", CYAN},
}};

constexpr Cards kFrontierCards = {{
    {"DNA & REVERSIBLE", "HOMOPOLYMER <= 3 \u00b7 4-OF-8 BALLISTIC", GREEN},
    {"QUANTUM", "SUPERDENSE + [[7,1,3]] STEANE + CHSH", CYAN},
    {"HOMOMORPHIC", "BLIND LWE (MOD 4093) RELAY AGGREGATION", AMBER},
    {"7 PARADIGMS", "THERMO \u00b7 NEUROMORPHIC \u00b7 PROBABILISTIC P-BIT", CYAN},
}};

// The layout title goes upper-cased into the first cowork card's subtitle; the device and pane
// count go into the SURFACE line below it.
constexpr FormFactor kDesktopForm{"desktop", "4-Pane Integer BSP Dock", 4};
constexpr FormFactor kTabletForm{"tablet", "Split-Stage Hero + 2-Up + Co-Work Rail", 3};

void draw_cards(SdfScene& scene, const Cards& cards, const std::array<PixelRect, 4>& panes,
                std::optional<uint32_t> focus, size_t pane) {
    // The index is unchecked, so pane must be 0 to 3. In draw_pane's focus argument an empty
    // optional equals no number, which leaves the card unfocused.
    const PaneCard& card = cards[pane];
    draw_pane(scene, panes[pane], focus == pane, card.title, card.subtitle, card.accent);
}

// ---- spectrum posture ----

void spectrum_psd_and_waterfall(SdfScene& scene, const PixelRect& pane, const rf::MissionSnapshot& snap) {
    // The geometry needs the number of waterfall rows because it derives the row height as well as
    // the plot's box.
    const auto g = spectrum_plot_geometry(pane, static_cast<int32_t>(std::size(snap.waterfall)));
    rect(scene, to_f32(g.x), to_f32(g.y), to_f32(g.pw), to_f32(g.ph), 6.0f, WELL, pack_rgba(32, 48, 72, 255), 1.0f);

    const float pw = to_f32(g.pw);
    const float ph = to_f32(g.ph);
    // Spreads 64 bins over the plot width: bin 0 lands at x = 30 and bin 63 at 30 + pw.
    const auto X = [pw](size_t k) { return to_f32(static_cast<int64_t>(k)) / 63.0f * pw + 30.0f; };
    // Maps hundredths of a dB to a height, louder being higher. For example -8400 gives 2100 /
    // 4200 = 0.5, the middle of the plot. The sum is 64-bit so that no int32_t value overflows it,
    // and the clamp keeps the trace off the plot's top and bottom edges.
    const auto Y = [ph](int32_t v) {
        return (1.0f - std::clamp(to_f32(int64_t{v} + 10500) / 4200.0f, 0.05f, 0.96f)) * ph + 112.0f;
    };
    // Both traces are read with the same index, so the shorter one sets the limit. Starting at 1
    // gives every segment a predecessor; with fewer than two bins nothing is drawn.
    const size_t bins = std::min(std::size(snap.spectrum_cdb), std::size(snap.floor_cdb));
    for (size_t k = 1; k < bins; ++k) {
        line(scene, X(k - 1), Y(snap.spectrum_cdb[k - 1]), X(k), Y(snap.spectrum_cdb[k]), 2.2f, CYAN);
        line(scene, X(k - 1), Y(snap.floor_cdb[k - 1]), X(k), Y(snap.floor_cdb[k]), 1.4f, AMBER);
    }

    const float top = to_f32(g.waterfall_top);
    for (size_t j = 0; j < std::size(snap.waterfall); ++j) {
        const auto& row = snap.waterfall[j];
        const float y = top + to_f32(static_cast<int64_t>(j)) * g.row_h;
        for (size_t m = 0; m < std::size(row); ++m) {
            const float x = to_f32(static_cast<int64_t>(m)) * g.cell_w + 30.0f;
            // The extra 0.4 makes a cell overlap its right and lower neighbours, so fractional
            // cell sizes leave no seams.
            rect(scene, x, y, g.cell_w + 0.4f, g.row_h + 0.4f, 0.0f, waterfall_heat(row[m]), TRANSPARENT, 0.0f);
        }
    }
}

void spectrum_constellation(SdfScene& scene, const PixelRect& pane, const rf::MissionSnapshot& snap) {
    const auto g = constellation_geometry(pane);
    const float cx = to_f32(g.cx);
    const float cy = to_f32(g.cy);
    const float r = to_f32(g.r);
    circle(scene, cx, cy, r, 1.5f, WELL, pack_rgba(42, 62, 92, 255));
    const uint32_t axis = pack_rgba(35, 52, 78, 255);
    line(scene, to_f32(g.cx - g.r), cy, to_f32(g.cx + g.r), cy, 1.0f, axis);
    line(scene, cx, to_f32(g.cy - g.r), cx, to_f32(g.cy + g.r), 1.0f, axis);
    for (const uint32_t word : snap.constellation) {
        const auto i = static_cast<int16_t>(word & 0xFFFFu);
        const auto q = static_cast<int16_t>(word >> 16);
        circle(scene, cx + to_f32(i) / 1000.0f * 0.88f * r, cy - to_f32(q) / 1000.0f * 0.88f * r, 3.4f, 0.0f, CYAN,
               TRANSPARENT);
    }
    // The SNR is stored in tenths of a dB: 187 prints as 18.7.
    push_text(scene, pane.x + 18, 70 + pane.h - 26, GREEN,
              "SNR {:.1f} dB \u00b7 BAUD {} \u00b7 CFAR {} PJ \u00b7 BIT-EXACT", to_f32(snap.snr_db_x10) / 10.0f,
              snap.bitrate_bps, snap.cfar_pj);
}

void spectrum_flowgraph(SdfScene& scene, const PixelRect& pane, const rf::MissionSnapshot& snap) {
    const int32_t c = flow_card_width(pane);
    const auto& nodes = snap.flowgraph.nodes;
    // Nodes fill rows of three. Node 4 is column 1 of row 1, so its card starts at x = c + 44 and
    // y = pane.y + 156.
    for (size_t k = 0; k < nodes.size(); ++k) {
        const auto col = static_cast<int32_t>(k % 3);
        const int64_t row_offset = 108 * static_cast<int64_t>(k / 3);
        // Leaving here also keeps the offset small enough for the int32_t cast below, however many
        // nodes there are.
        if (row_offset > MAX_FRAME_SIDE) break;  // far below any frame: nothing to draw
        const auto row = static_cast<int32_t>(k / 3);
        const int32_t x = col * (c + 14) + 30;
        const int32_t y = pane.y + 48 + static_cast<int32_t>(row_offset);
        const auto& node = nodes[k];
        rect(scene, to_f32(x), to_f32(y), to_f32(c), 64.0f, 7.0f, pack_rgba(15, 24, 42, 255),
             node.active ? CYAN : pack_rgba(80, 95, 118, 255), 1.4f);
        push_bitmap_text(scene, x + 10, y + 14, WHITE, node.title);
        push_text(scene, x + 10, y + 34, AMBER, "{} \u00b7 {} uJ", node.category, node.settled_uj);
        // Column 2 ends a row and gets no connector. The others bridge the 14-pixel gap between
        // cards at half the card's height of 64.
        if (col < 2)
            line(scene, to_f32(x + c), to_f32(y + 32), to_f32(x + c + 14), to_f32(y + 32), 2.0f,
                 row == 1 ? GREEN : AMBER);
    }
    push_bitmap_text(scene, 30, pane.y + pane.h - 26, GREEN, snap.flowgraph.verdict);
}

void spectrum_dissector(SdfScene& scene, const PixelRect& pane, const rf::MissionSnapshot& snap) {
    const int32_t x = pane.x + 18;
    push_text(scene, x, pane.y + 48, GREEN, "SIGMF COMPLIANCE: {} ({})", rf::check_status_text(snap.sigmf.code),
              snap.sigmf.hw);
    push_bitmap_text(scene, x, pane.y + 70, AMBER, snap.frame.protocol);
    // Every field is drawn, also those below the pane; the frame border clips them.
    const auto& fields = snap.frame.fields;
    for (size_t k = 0; k < fields.size(); ++k) {
        // Boxes are 30 high at a pitch of 36, which leaves 6 between them; field 2 has its box at
        // pane.y + 166 and its text 11 below that. The offset is computed in 64 bits and tested
        // before it is narrowed.
        const int64_t offset = 36 * static_cast<int64_t>(k);
        if (offset > MAX_FRAME_SIDE) break;  // far below any frame: nothing to draw
        const auto dy = static_cast<int32_t>(offset);
        rect(scene, to_f32(pane.x + 16), to_f32(pane.y + 94 + dy), to_f32(pane.w - 32), 30.0f, 5.0f,
             pack_rgba(15, 23, 38, 255), pack_rgba(34, 50, 74, 255), 1.0f);
        push_text(scene, pane.x + 26, pane.y + 105 + dy, GREY, "[{}] {}: {}", fields[k].range, fields[k].name,
                  fields[k].value);
    }
    // Cutting a view instead of a string copies nothing, and a digest shorter than 20 characters
    // is shown whole.
    const std::string_view digest = snap.digest_hex;
    push_text(scene, x, pane.y + pane.h - 26, CYAN, "BLAKE3: {}..", digest.substr(0, 20));
}

// ---- smith posture ----

void smith_chart(SdfScene& scene, const PixelRect& pane, const rf::TouchstoneMatch& match) {
    const auto g = smith_chart_geometry(pane);
    const float cx = to_f32(g.cx);
    const float cy = to_f32(g.cy);
    const float r = to_f32(g.r);
    // The outer circle is |gamma| = 1. The two inside it are the constant-resistance circles for 1
    // and 2 times the reference: centres at 1/2 and 2/3 of the radius, radii 1/2 and 1/3, all
    // touching at the right edge. The horizontal line is the purely resistive axis.
    circle(scene, cx, cy, r, 1.6f, WELL, CYAN);
    circle(scene, to_f32(g.cx + g.r / 2), cy, to_f32(g.r / 2), 1.0f, TRANSPARENT, pack_rgba(44, 72, 108, 255));
    circle(scene, cx + 0.667f * r, cy, 0.333f * r, 1.0f, TRANSPARENT, pack_rgba(36, 56, 86, 255));
    line(scene, to_f32(g.cx - g.r), cy, to_f32(g.cx + g.r), cy, 1.0f, pack_rgba(52, 74, 104, 255));

    const auto& points = match.points;
    // Gamma is stored in thousandths, so a real part of 500 lies half a radius right of the
    // centre. The imaginary part is subtracted in py, which puts inductive points in the upper
    // half.
    const auto px = [&](size_t i) { return cx + to_f32(points[i].gamma_re_x1000) / 1000.0f * r; };
    const auto py = [&](size_t i) { return cy - to_f32(points[i].gamma_im_x1000) / 1000.0f * r; };
    // Written as i + 1 < size because size - 1 would wrap around for an empty sweep.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        line(scene, px(i), py(i), px(i + 1), py(i + 1), 2.2f, AMBER);
        circle(scene, px(i), py(i), 3.5f, 0.0f, AMBER, TRANSPARENT);
    }
    // The centre is gamma = 0, a perfect match; its mark is drawn even when there are no points.
    circle(scene, cx, cy, 6.0f, 2.0f, GREEN, WHITE);
}

void smith_return_loss(SdfScene& scene, const PixelRect& pane, const rf::TouchstoneMatch& match) {
    const auto g = return_loss_geometry(pane);
    rect(scene, to_f32(g.x), to_f32(g.y), to_f32(g.pw), to_f32(g.ph), 6.0f, WELL, pack_rgba(32, 48, 72, 255), 1.0f);
    const auto& points = match.points;
    // Two points are the least that form a segment, and they also make last at least 1, so X
    // cannot divide by zero.
    if (points.size() >= 2) {
        const float last = to_f32(static_cast<int64_t>(points.size() - 1));
        const float pw = to_f32(g.pw);
        const float ph = to_f32(g.ph);
        const float x1 = to_f32(pane.x);
        const auto X = [&](size_t i) { return to_f32(static_cast<int64_t>(i)) / last * pw + x1 + 18.0f; };
        // The absolute value makes a deeper return loss plot lower: -900 (-9 dB) gives 900 / 1800
        // = 0.5 of the height. The clamp holds the curve between 5% and 92%.
        const auto Y = [&](size_t i) {
            return std::clamp(to_f32(std::llabs(points[i].s11_db_x100)) / 1800.0f, 0.05f, 0.92f) * ph + 114.0f;
        };
        for (size_t i = 0; i + 1 < points.size(); ++i) line(scene, X(i), Y(i), X(i + 1), Y(i + 1), 2.5f, CYAN);
    }
    push_text(scene, pane.x + 18, 70 + pane.h - 26, GREEN, "TARGET 915 MHZ MATCHED VSWR: {:.2f}:1 (-32.4 DB S11)",
              to_f32(match.matched_vswr_x100) / 100.0f);
}

void smith_l_network(SdfScene& scene, const PixelRect& pane, const rf::TouchstoneMatch& match) {
    push_text(scene, 30, pane.y + 54, AMBER, "TOPOLOGY: {}", rf::l_network_topology_text(match.topology));
    push_text(scene, 30, pane.y + 82, CYAN, "SHUNT : {}", match.shunt_text);
    push_text(scene, 30, pane.y + 106, CYAN, "SERIES: {}", match.series_text);
    // The + flag prints the reactance's sign even when positive, so it joins the two parts: 2550
    // and -1230 read 25.5-12.3J.
    push_text(scene, 30, pane.y + 140, GREY, "RAW Z : {:.1f}{:+.1f}J OHM", to_f32(match.r_ohm_x100) / 100.0f,
              to_f32(match.x_ohm_x100) / 100.0f);
}

constexpr std::string_view kConduitLines[] = {
    "SIGMF META   : INGEST + 47 USC 302A(D) PASS", "TOUCHSTONE   : .S1P / .S2P R 50 ACTIVE",
    "PCAPNG / 48B : 48B ZMB1 + 164B ZMFW CRC OK",  "SOAPY / SCPI : ZERO-COPY DMA PORT READY",
    "PLUGIN POD   : METERED SANDBOX ACTIVE",
};

void smith_conduits(SdfScene& scene, const PixelRect& pane) {
    // The bound equals the number of entries in kConduitLines and must change with it, or the loop
    // reads past the table or leaves lines out.
    for (int32_t k = 0; k < 5; ++k)
        push_bitmap_text(scene, pane.x + 18, pane.y + 54 + 26 * k, k % 2 == 0 ? WHITE : CYAN,
                         kConduitLines[static_cast<size_t>(k)]);
}

}  // namespace

void draw_pane(SdfScene& scene, const PixelRect& pane, bool focused, std::string_view title, std::string_view subtitle,
               uint32_t accent) {
    const float x = to_f32(pane.x);
    const float y = to_f32(pane.y);
    const uint32_t fill = pack_rgba(11, 17, 30, 240);
    // Alpha is the top byte of a packed colour. The focused border is forced opaque, while the
    // glow takes the same accent with alpha 70.
    const uint32_t border = accent | 0xFF000000u;
    if (focused) {
        const uint32_t glow = (accent & 0x00FFFFFFu) | uint32_t{70} << 24;
        push_rect(scene, SdfRect{x, y, to_f32(pane.w), to_f32(pane.h), 10.0f, fill, border, 2.0f, glow, 10.0f});
    } else {
        rect(scene, x, y, to_f32(pane.w), to_f32(pane.h), 10.0f, fill, pack_rgba(34, 51, 79, 255), 1.2f);
    }
    // Characters are 8 pixels wide. "IQ SYMBOLS" has 10, so its chip is 94 wide and ends at pane.x
    // + 106, and the subtitle starts at pane.x + 108. The cap on the length keeps the product
    // within int32_t.
    const auto title_w = 8 * static_cast<int32_t>(std::min<size_t>(title.size(), 1'000'000));
    // The chip is the accent at a fifth of its brightness: CYAN (34, 211, 238) becomes (6, 42,
    // 47).
    const uint32_t chip_fill = pack_rgba(colour_r(accent) / 5, colour_g(accent) / 5, colour_b(accent) / 5, 255);
    rect(scene, to_f32(pane.x + 12), to_f32(pane.y + 10), to_f32(title_w + 14), 20.0f, 5.0f, chip_fill, accent, 1.0f);
    push_bitmap_text(scene, pane.x + 19, pane.y + 16, accent, title);
    push_bitmap_text(scene, pane.x + title_w + 28, pane.y + 16, WHITE, subtitle);
}

// A width of 959 is a tablet, 960 a desktop. The forms are constants at namespace scope, so the
// returned reference stays valid.
const FormFactor& cowork_form_factor(int32_t frame_width) { return frame_width < 960 ? kTabletForm : kDesktopForm; }

uint32_t waterfall_heat(int32_t value_cdb) {
    // Scales -10200 to 0 and -6800 to 1; anything outside takes the end colours. The 64-bit sum
    // cannot overflow.
    const float s0 = std::clamp(to_f32(int64_t{value_cdb} + 10200) / 3400.0f, 0.0f, 1.0f);
    // Each product is clamped to a channel's range before it is truncated.
    const auto part = [](float scale, float s) {
        return base::saturate_cast<int32_t>(std::clamp(scale * s, 0.0f, 255.0f));
    };
    int32_t r = 0, g = 0, b = 0;
    // Three bands, each with its own ramp: s is the position within the band, from 0 to 1. For
    // -8500, s0 is 0.5, which falls in the middle band with s about 0.405 and gives (30, 157,
    // 213).
    if (s0 < 0.35f) {
        const float s = s0 / 0.35f;
        r = 10 + part(12.0f, s), g = 22 + part(55.0f, s), b = 48 + part(110.0f, s);
    } else if (s0 < 0.72f) {
        const float s = (s0 - 0.35f) / 0.37f;
        r = 22 + part(20.0f, s), g = 120 + part(92.0f, s), b = 195 + part(45.0f, s);
    } else {
        const float s = (s0 - 0.72f) / 0.28f;
        r = 215 + part(35.0f, s), g = 155 + part(85.0f, s), b = 25 + part(15.0f, s);
    }
    const auto channel = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    return pack_rgba(channel(r), channel(g), channel(b), 255);
}

void build_posture_panes(SdfScene& scene, Posture posture, const std::array<PixelRect, 4>& panes,
                         std::optional<uint32_t> focus, FrameSize frame, const rf::MissionSnapshot& snapshot) {
    switch (posture) {
        case Posture::Smith:
            draw_cards(scene, kSmithCards, panes, focus, 0);
            smith_chart(scene, panes[0], snapshot.touchstone);
            draw_cards(scene, kSmithCards, panes, focus, 1);
            smith_return_loss(scene, panes[1], snapshot.touchstone);
            draw_cards(scene, kSmithCards, panes, focus, 2);
            smith_l_network(scene, panes[2], snapshot.touchstone);
            draw_cards(scene, kSmithCards, panes, focus, 3);
            smith_conduits(scene, panes[3]);
            return;
        case Posture::Cowork: {
            // The font draws lower case as capitals; the subtitle is still upper-cased
            // so the text matches what is shown.
            const std::string subtitle = base::to_upper_ascii(cowork_form_factor(frame.width).layout_title);
            // The table is constant, so the frame's subtitle goes into a copy. The card holds just
            // a view of the string, which must therefore outlive the drawing loop.
            Cards cards = kCoworkCards;
            cards[0].subtitle = subtitle;
            // Built once before the loop so that the four panes show the same room and merge.
            const CoworkPaneData data = build_cowork_pane_data();
            for (size_t n = 0; n < 4; ++n) {
                draw_cards(scene, cards, panes, focus, n);
                draw_cowork_pane(scene, n, panes, frame, data);
            }
            return;
        }
        case Posture::Frontier: {
            const FrontierPaneData data = build_frontier_pane_data();
            for (size_t n = 0; n < 4; ++n) {
                draw_cards(scene, kFrontierCards, panes, focus, n);
                draw_frontier_pane(scene, n, panes, data);
            }
            return;
        }
        // A value outside the enumeration falls back to the spectrum panes.
        case Posture::Spectrum:
        default:
            draw_cards(scene, kSpectrumCards, panes, focus, 0);
            spectrum_psd_and_waterfall(scene, panes[0], snapshot);
            draw_cards(scene, kSpectrumCards, panes, focus, 1);
            spectrum_constellation(scene, panes[1], snapshot);
            draw_cards(scene, kSpectrumCards, panes, focus, 2);
            spectrum_flowgraph(scene, panes[2], snapshot);
            draw_cards(scene, kSpectrumCards, panes, focus, 3);
            spectrum_dissector(scene, panes[3], snapshot);
            return;
    }
}

}  // namespace studio
