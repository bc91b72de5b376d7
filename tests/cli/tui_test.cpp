/*
 * Checks the dashboard printed by the tui command against one UTF-8 literal. The first test
 * measures the literal itself, line by line, with the character counter; the others run the
 * command, compare its output byte for byte, and make standard output fail. A new value in a
 * filled line changes its width, so the literal and the width table have to change together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_exe.hpp"

namespace {
namespace tui_test {

using testsupport::run_cli;

// The whole dashboard of the built-in data; its middle lines are as wide as their values.
const std::string kDashboard =
    "┌──────────────────────────────────────────────────────────────────────────────┐\n"
    "│ ZORVIKMESA RUZA TUI · PURE NATIVE · ZERO WEBVIEW · SIGMF/S1P/CFAR · BIT-EXACT│\n"
    "├──────────────────────────────────────┬───────────────────────────────────────┤\n"
    "│ PANE 1: 915 MHZ PSD + 61 PJ CFAR     │ PANE 2: SMITH CHART + L-NETWORK       │\n"
    "│ Peak: -83.50 dBm  SNR: 14.5 dB     │ Load:  28.2+44.9j Ohm -> VSWR 1.05:1│\n"
    "│ Bins > CFAR: 2   Mod: LoRa CSS SF7   │ Shunt C 3.0 pF (at 50 Ohm port)                      │\n"
    "├──────────────────────────────────────┼───────────────────────────────────────┤\n"
    "│ PANE 3: Z^-1 FLOWGRAPH               │ PANE 4: DISSECTOR & COMPLIANCE        │\n"
    "│ Z^-1 DAG VERIFIED (0 algebraic loops │ ZorvikMesa 48B ZMB1 Telemetry         │\n"
    "└──────────────────────────────────────┴───────────────────────────────────────┘\n";

// Counts code points by skipping UTF-8 continuation bytes, whose top two bits are 10. A
// box-drawing dash is E2 94 80: E2 counts, 94 and 80 do not, so three bytes give 1.
size_t chars(std::string_view line) {
    size_t n = 0;
    for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(Tui, DashboardShape) {
    // Widths in characters: the fixed lines are 80 wide, the three filled ones 76, 95 and 80.
    const size_t kWidths[] = {80, 80, 80, 80, 76, 95, 80, 80, 80, 80};
    size_t start = 0;
    for (size_t k = 0; k < std::size(kWidths); ++k) {
        const size_t end = kDashboard.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(chars(std::string_view(kDashboard).substr(start, end - start)), kWidths[k]) << "line " << k + 1;
        start = end + 1;
    }
    // Ending exactly at the size proves that nothing follows the tenth line, which the loop alone
    // would not notice.
    EXPECT_EQ(start, kDashboard.size());
}

TEST(Tui, PrintsTheDashboardWhateverTheArguments) {
    const std::vector<std::vector<std::string>> kArgs = {
        {"tui"}, {"tui", "--once"}, {"tui", "--posture", "smith", "x"}, {"tui", ""}, {"tui", "--help"},
    };
    for (const auto& args : kArgs) {
        SCOPED_TRACE(args.size());
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kDashboard);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Tui, UnwritableOutputEndsInAnOrderlyWay) {
    testsupport::RunOptions options;
    // On Linux this device can be opened, but writing to it fails with ENOSPC, so the error arises
    // in the write and not in the open.
    options.stdout_path = "/dev/full";
    const auto r = run_cli({"tui"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to write standard output: No space left on device\n");
}

}  // namespace tui_test
}  // namespace
