// tui: the four-pane text dashboard of the mission snapshot, printed once.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "rf/mission/presets.hpp"

namespace cli {
namespace {

// The title rows fix the frame at 80 characters: a bar, 38 for the left pane, a bar, 39 for the
// right pane, a bar. The widths used in cmd_tui depend on these numbers, so a change to one pane
// means changing both.
constexpr std::string_view kTop = "┌──────────────────────────────────────────────────────────────────────────────┐";
constexpr std::string_view kBanner = "│ ZORVIKMESA RUZA TUI · PURE NATIVE · ZERO WEBVIEW · SIGMF/S1P/CFAR · BIT-EXACT│";
constexpr std::string_view kUpperRule =
    "├──────────────────────────────────────┬───────────────────────────────────────┤";
constexpr std::string_view kUpperTitles =
    "│ PANE 1: 915 MHZ PSD + 61 PJ CFAR     │ PANE 2: SMITH CHART + L-NETWORK       │";
constexpr std::string_view kLowerRule =
    "├──────────────────────────────────────┼───────────────────────────────────────┤";
constexpr std::string_view kLowerTitles =
    "│ PANE 3: Z^-1 FLOWGRAPH               │ PANE 4: DISSECTOR & COMPLIANCE        │";
constexpr std::string_view kBottom = "└──────────────────────────────────────┴───────────────────────────────────────┘";

// The first max_bytes bytes of the text, shortened to the last whole character.
std::string_view cut_bytes(std::string_view text, size_t max_bytes) {
    // This return also protects the loop below: past it, max_bytes is less than the size, so
    // text[end] is a valid read.
    if (text.size() <= max_bytes) return text;
    // end is the first byte left out. While that byte continues a character, the cut would split
    // it, so end moves back to the lead byte: "ab·" is four bytes, and a limit of 3 steps back to
    // 2 and gives "ab".
    size_t end = max_bytes;
    while (end > 0 && base::is_utf8_continuation_byte(text[end])) --end;
    return text.substr(0, end);
}

// The text followed by blanks up to width characters; longer texts stay whole.
std::string pad_chars(std::string_view text, size_t width) {
    const size_t chars = base::count_utf8_characters(text);
    std::string out(text);
    // The test keeps the unsigned subtraction from wrapping round to a huge count when the text is
    // longer than width.
    if (chars < width) out.append(width - chars, ' ');
    return out;
}

}  // namespace

// The arguments are not looked at, so --once changes nothing, and the status is 0 whatever the
// snapshot holds.
int cmd_tui(Args) {
    const rf::MissionSnapshot snap = rf::run_mission_preset(rf::DASHBOARD_LEVEL_DB_X10);
    const rf::TouchstoneMatch& match = snap.touchstone;
    for (std::string_view line : {kTop, kBanner, kUpperRule, kUpperTitles}) out_line("{}", line);
    // The snapshot holds scaled values, divided only for print: a peak_cdb of -6725 shows as
    // -67.25 and an snr_db_x10 of 125 as 12.5. The forced sign on the reactance joins it to the
    // resistance, as in 50.0+12.5j.
    out_line("│ Peak: {:>6.2f} dBm  SNR: {:>4.1f} dB     │ Load: {:>5.1f}{:+.1f}j Ohm -> VSWR {:.2f}:1│",
             static_cast<double>(snap.peak_cdb) / 100, static_cast<double>(snap.snr_db_x10) / 10,
             static_cast<double>(match.r_ohm_x100) / 100, static_cast<double>(match.x_ohm_x100) / 100,
             static_cast<double>(match.matched_vswr_x100) / 100);
    out_line("│ Bins > CFAR: {}  Mod: {} │ {} {} │", pad_chars(std::to_string(snap.detections.size()), 2),
             pad_chars(snap.modulation, 14), match.shunt_text, pad_chars("", 20));
    for (std::string_view line : {kLowerRule, kLowerTitles}) out_line("{}", line);
    // Cutting counts bytes while padding counts characters. A text of at most 36 bytes has at most
    // 36 characters, so the cut text cannot overrun its pane, and the padding makes up for
    // multi-byte characters. With the blank on either side, 36 and 37 fill the panes of 38 and 39.
    out_line("│ {} │ {} │", pad_chars(cut_bytes(snap.flowgraph.verdict, 36), 36),
             pad_chars(cut_bytes(snap.frame.protocol, 37), 37));
    out_line("{}", kBottom);
    return 0;
}

}  // namespace cli
