// The antenna command: summary line, option fallbacks and the NEC-2 deck it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "support/run_exe.hpp"

namespace {
namespace antenna_test {

using testsupport::read_file;
using testsupport::run_cli;
using testsupport::TempDir;

// Written out in full instead of built by yagi_line, so the default output is pinned independently
// of the formula there. It is also the expected answer for each option value that falls back to
// its default.
const std::string kDefaultLine =
    "Directional Yagi-Uda Corridor Beam (5 el @ 915.00 MHz): 10.0 dBi gain · 52 deg HPBW · 18.0 dB F/B · 50 Ohm\n";

// Expects the element count after clamping, not the one typed. Gain is computed in tenths of a dB:
// n = 3 gives 72, printed as 7.2 dBi, with a beam width of 77 - 15 = 62 degrees. For n = 12 the
// width would be 17, so the floor of 24 applies. The frequency comes in as text so that each row
// states the rounding it expects.
std::string yagi_line(int n, std::string_view mhz) {
    const int hpbw = std::max(77 - 5 * n, 24);
    return fmt::format(
        "Directional Yagi-Uda Corridor Beam ({} el @ {} MHz): {:.1f} dBi gain · {} deg HPBW · 18.0 dB F/B "
        "· 50 Ohm\n",
        n, mhz, (14 * n + 30) / 10.0, hpbw);
}

// Returns the GW lines in deck order and without their newlines, so a test can compare both the
// wires and their order with a plain list.
std::vector<std::string> wire_cards(const std::string& deck) {
    std::vector<std::string> cards;
    size_t at = 0;
    while (at < deck.size()) {
        const size_t end = deck.find('\n', at);
        const std::string line = deck.substr(at, end - at);
        // Searching backwards from position 0 can match only at the start of the line, so a GW
        // inside a comment card is not taken for a wire.
        if (line.rfind("GW ", 0) == 0) cards.push_back(line);
        at = end + 1;
    }
    return cards;
}

TEST(AntennaCommand, SummaryLines) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Out of range and unreadable are treated differently: a Yagi asked for 1 or 20 elements is
    // clamped to 3 or 12, while 300 or x falls back to 5. The last use of an option wins even when
    // it is unreadable, so 9 followed by x gives 5, not 9. Kind values ignore case and outer
    // blanks, but option names do not ignore case. Frequencies below 0.1 MHz, and nan, become
    // 0.10; infinity stops at the largest 64-bit count of kHz.
    const Case kCases[] = {
        {{}, kDefaultLine},
        {{"--kind", "yagi_uda", "--freq-mhz", "915", "--elements", "5"}, kDefaultLine},
        {{"--elements", "1"}, yagi_line(3, "915.00")},
        {{"--elements", "20"}, yagi_line(12, "915.00")},  // HPBW floor 24
        {{"--elements", "12"}, yagi_line(12, "915.00")},
        {{"--elements", "300"}, kDefaultLine},  // not an 8-bit number
        {{"--elements", "-1"}, kDefaultLine},
        {{"--elements", "9", "--elements", "x"}, kDefaultLine},
        {{"--kind", "log_periodic"}, kDefaultLine},
        {{"--kind", " Patch_Microstrip "},
         "Microstrip Coastal Patch Array (1 el @ 915.00 MHz): 6.8 dBi gain · 65 deg HPBW · 14.0 dB F/B · 50 Ohm\n"},
        {{"--kind", "DIPOLE_HALFWAVE"},
         "Half-Ruza Resonant Dipole (2 el @ 915.00 MHz): 2.2 dBi gain · 78 deg HPBW · 0.0 dB F/B · 73 Ohm\n"},
        {{"--kind", "monopole_quarter", "--elements", "9"},
         "Quarter-Ruza Ground-Plane Monopole (1 el @ 915.00 MHz): 5.2 dBi gain · 45 deg HPBW · 0.0 dB F/B · 36 Ohm\n"},
        {{"--kind", "helical_axial", "--elements", "0"},
         "Axial-Mode Helical RHCP Satcom (4 el @ 915.00 MHz): 10.5 dBi gain · 42 deg HPBW · 16.0 dB F/B · 140 Ohm\n"},
        {{"--kind", "helical_axial", "--elements", "255"},
         "Axial-Mode Helical RHCP Satcom (12 el @ 915.00 MHz): 17.7 dBi gain · 42 deg HPBW · 16.0 dB F/B · 140 Ohm\n"},
        {{"--kind", "optical_aperture"},
         "1550 nm Orbital Inter-Tile Optical Telescope (2 el @ 915.00 MHz): 32.0 dBi gain · 4 deg HPBW · 30.0 dB F/B "
         "· 50 Ohm\n"},
        {{"--freq-mhz", "0.05"}, yagi_line(5, "0.10")},
        {{"--freq-mhz", "-3"}, yagi_line(5, "0.10")},
        {{"--freq-mhz", "nan"}, yagi_line(5, "0.10")},
        {{"--freq-mhz", "1024.003"}, yagi_line(5, "1024.00")},
        {{"--freq-mhz", "915.005"}, yagi_line(5, "915.00")},  // 915005 kHz: the exact value, ties to even
        {{"--freq-mhz", "inf"}, yagi_line(5, "18446744073709552.00")},
        {{"--freq-mhz", "1e400"}, yagi_line(5, "18446744073709552.00")},
        {{"--freq-mhz"}, kDefaultLine},  // a value option in last place is ignored
        {{"--freq-mhz", "abc", "--freq-mhz", "868"}, yagi_line(5, "868.00")},
        {{"--freq-mhz", "868", "--freq-mhz", "abc"}, kDefaultLine},
        {{"--freq-mhz", "868", "--freq-mhz"}, yagi_line(5, "868.00")},
        {{"--Kind", "dipole_halfwave", "stray"}, kDefaultLine},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "antenna");
        const auto r = run_cli(args);
        // Bad values are accepted quietly: the status stays 0 and the error stream stays empty in
        // each row, so a new warning would fail here.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(AntennaCommand, DefaultDeckAndParentCreated) {
    TempDir dir;
    // Neither folder exists in the fresh temporary directory, so the command has to make both
    // before it writes.
    const std::string path = (dir / "nested/deeper/ant.nec").string();
    const auto r = run_cli({"antenna", "--nec-out", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDefaultLine + "wrote NEC-2 deck to " + path + "\n");
    EXPECT_EQ(r.err, "");
    // The whole deck must equal the golden file, so any change to its layout needs that file
    // updated as well.
    EXPECT_EQ(read_file(path), read_file(std::string(ZORVIK_SOURCE_DIR) + "/tests/cli/golden/antenna_default.nec"));
}

TEST(AntennaCommand, DeckWireCards) {
    struct Case {
        std::vector<std::string> args;
        std::string ce_line;
        // The number of cards need not equal the element count in the CE line: the dipole reports
        // 2 elements and has one wire, the patch reports 1 and has two. Each card holds tag,
        // segments, both end points and radius, in metres. Wire lengths are whole millimetres
        // before halving, so a 145 mm reflector ends at 0.0725.
        std::vector<std::string> cards;
    };
    const Case kCases[] = {
        {{"--kind", "dipole_halfwave"},
         "CE 2 elements @ 915.000 MHz | Z0 73 Ohm",
         {"GW 1 11 0.0 -0.0790 0.0 0.0 0.0790 0.0 0.0020"}},
        {{"--kind", "monopole_quarter"},
         "CE 1 elements @ 915.000 MHz | Z0 36 Ohm",
         {"GW 1 11 0.0 -0.0385 0.0 0.0 0.0385 0.0 0.0020"}},
        // λ/30 = 10 mm: the spacing floor of 0.01 m
        {{"--kind", "patch_microstrip"},
         "CE 1 elements @ 915.000 MHz | Z0 50 Ohm",
         {"GW 1 11 0.0 -0.0555 0.0 0.0 0.0555 0.0 0.0020", "GW 2 11 -0.0100 -0.0850 0.0 -0.0100 0.0850 0.0 0.0020"}},
        // two elements: a reflector but no director card
        {{"--kind", "optical_aperture"},
         "CE 2 elements @ 915.000 MHz | Z0 50 Ohm",
         {"GW 1 11 0.0 -0.0240 0.0 0.0 0.0240 0.0 0.0020", "GW 2 11 -0.1200 -0.0240 0.0 -0.1200 0.0240 0.0 0.0020"}},
        // S = λ·24·n/100 = 392 mm for n = 5
        {{"--kind", "helical_axial"},
         "CE 5 elements @ 915.000 MHz | Z0 140 Ohm",
         {"GW 1 11 0.0 -0.1635 0.0 0.0 0.1635 0.0 0.0020", "GW 2 11 -0.3920 -0.1340 0.0 -0.3920 0.1340 0.0 0.0020",
          "GW 3 11 0.3920 -0.0390 0.0 0.3920 0.0390 0.0 0.0020", "GW 4 11 0.7840 -0.0390 0.0 0.7840 0.0390 0.0 0.0020",
          "GW 5 11 1.1760 -0.0390 0.0 1.1760 0.0390 0.0 0.0020"}},
        {{"--elements", "1"},
         "CE 3 elements @ 915.000 MHz | Z0 50 Ohm",
         {"GW 1 11 0.0 -0.0770 0.0 0.0 0.0770 0.0 0.0020", "GW 2 11 -0.0680 -0.0810 0.0 -0.0680 0.0810 0.0 0.0020",
          "GW 3 11 0.0680 -0.0720 0.0 0.0680 0.0720 0.0 0.0020"}},
        // 100 kHz: λ = 2,997,924 mm
        {{"--freq-mhz", "0.05", "--elements", "3"},
         "CE 3 elements @ 0.100 MHz | Z0 50 Ohm",
         {"GW 1 11 0.0 -709.0090 0.0 0.0 709.0090 0.0 0.0020",
          "GW 2 11 -629.5640 -746.4830 0.0 -629.5640 746.4830 0.0 0.0020",
          "GW 3 11 629.5640 -662.5410 0.0 629.5640 662.5410 0.0 0.0020"}},
        {{"--freq-mhz", "1024.003", "--elements", "3"},
         "CE 3 elements @ 1024.002 MHz | Z0 50 Ohm",
         {"GW 1 11 0.0 -0.0690 0.0 0.0 0.0690 0.0 0.0020", "GW 2 11 -0.0610 -0.0725 0.0 -0.0610 0.0725 0.0 0.0020",
          "GW 3 11 0.0610 -0.0645 0.0 0.0610 0.0645 0.0 0.0020"}},
        // λ = 1 mm: every Yagi length truncates to 0, only the driven wire at its 1 mm floor
        {{"--freq-mhz", "inf"},
         "CE 5 elements @ 18446744073709552.000 MHz | Z0 50 Ohm",
         {"GW 1 11 0.0 -0.0010 0.0 0.0 0.0010 0.0 0.0020"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        const std::string path = (dir / "a.nec").string();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "antenna");
        args.push_back("--nec-out");
        args.push_back(path);
        const auto r = run_cli(args);
        // Stops the test here, since without a successful run there is no deck worth reading.
        ASSERT_EQ(r.status, 0);
        const std::string deck = read_file(path);
        // The newlines on both sides make this a match of the whole line, so extra text before or
        // after it fails.
        EXPECT_NE(deck.find("\n" + c.ce_line + "\n"), std::string::npos) << deck;
        EXPECT_EQ(wire_cards(deck), c.cards);
        // The cards after the wires never change, apart from the frequency.
        EXPECT_NE(deck.find("GE 0\nEX 0 1 6 0 1.0 0.0\nFR 0 1 0 0 "), std::string::npos);
        // Starts with the end of the FR card, leaving only the frequency between the two checks.
        // The RP card asks for 36 steps of 10 degrees, a full turn at 90 degrees from the vertical
        // axis.
        EXPECT_TRUE(deck.ends_with(" 0.0\nRP 0 1 36 1000 90.0 0.0 0.0 10.0\nEN\n"));
    }
}

TEST(AntennaCommand, DeckWriteFailure) {
    TempDir dir;
    const std::string folder = dir.path().string();
    // The temporary folder itself is given as the output path, so the write fails without
    // depending on permissions, which root would bypass.
    auto r = run_cli({"antenna", "--nec-out", folder});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kDefaultLine);  // the summary comes first
    EXPECT_EQ(r.err, "failed to write NEC-2 deck `" + folder + "`: Is a directory\n");

    // A parent that is a file: the folders cannot be made and the write reports it.
    const std::string blocker = (dir / "file").string();
    // This run succeeds and leaves a real deck at the path, which the next run then uses as if it
    // were a folder.
    ASSERT_EQ(run_cli({"antenna", "--nec-out", blocker}).status, 0);
    r = run_cli({"antenna", "--nec-out", blocker + "/ant.nec"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to write NEC-2 deck `" + blocker + "/ant.nec`: Not a directory\n");
}

}  // namespace antenna_test
}  // namespace
