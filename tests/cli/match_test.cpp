// The match-s1p and match-s2p commands: options, files, side files and the exact report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rf/mission/presets.hpp"
#include "support/run_exe.hpp"

namespace {
namespace match_test {

using testsupport::kExe;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::run_shell;
using testsupport::TempDir;

// Checked by hand: 28.2 ohm is below 50, so Q = sqrt(50/28.2 - 1) = 0.88 and the series arm must
// leave 0.88 * 28.2 = 24.8 ohm of reactance. The load has 44.9, so a series capacitor takes off
// about 20 ohm, which is 8.6 pF at 915 MHz.
const std::string kS1p915 =
    "@ 915.00 MHz: Load 28.2+44.9j Ohm (VSWR 3.47:1) -> Shunt Source C + Series Arm (Shunt C 3.0 pF (at 50 Ohm "
    "port), Series C 8.6 pF) achieves matched VSWR 1.05:1 (-32.4 dB S11).\n";
// Here the load has less reactance than the match needs: Q = 2.33 asks for 18.1 ohm against 16.8,
// so the series part is an inductor of 0.2 nH and not a capacitor as at 915 MHz.
const std::string kS1p880 =
    "@ 880.00 MHz: Load 7.8+16.8j Ohm (VSWR 7.16:1) -> Shunt Source C + Series Arm (Shunt C 8.4 pF (at 50 Ohm "
    "port), Series L 0.2 nH) achieves matched VSWR 1.05:1 (-32.4 dB S11).\n";

// The first topology's shunt C also cancels the load's own susceptance.
const std::string kS1p940 =
    "@ 940.00 MHz: Load 55.6+114.1j Ohm (VSWR 6.51:1) -> Series Source L + Shunt Load C (Shunt C 2.4 pF (across "
    "load), Series L 18.5 nH) achieves matched VSWR 1.05:1 (-32.4 dB S11).\n";
// With more than 50 ohm of load resistance, the shunt capacitor moves from the port to the load
// side, as in the 940 MHz row.
const std::string kS1p950 =
    "@ 950.00 MHz: Load 98.9+185.0j Ohm (VSWR 9.25:1) -> Series Source L + Shunt Load C (Shunt C 1.7 pF (across "
    "load), Series L 23.5 nH) achieves matched VSWR 1.05:1 (-32.4 dB S11).\n";

// Must stay above kS2p915, which copies it: strings at namespace scope in one file are built in
// the order of their definitions.
const std::string kFixed2p =
    "Pi-Match: Pi-Network (Q=4): Shunt C1 5.6 pF + Series L 7.4 nH + Shunt C2 4.3 pF\n"
    "T-Match: T-Network (Q=4): Series L1 6.2 nH + Shunt C 6.8 pF + Series L2 4.9 nH\n";
const std::string kS2p915 =
    "@ 915.00 MHz (.s2p): S11 -14.60 dB \u00b7 S21 Gain 19.80 dB \u00b7 S12 Isol -40.70 dB \u00b7 Rollett K = 5.44 "
    "(UNCONDITIONALLY STABLE)\n"
    "L-Match: Shunt C 0.6 pF (at 50 Ohm port) + Series C 17.6 pF\n" +
    kFixed2p;
// The first line of the report alone, line feed included, to compare with output cut just after
// its first line feed.
const std::string kS2p880Summary =
    "@ 880.00 MHz (.s2p): S11 -4.20 dB \u00b7 S21 Gain 8.00 dB \u00b7 S12 Isol -34.80 dB \u00b7 Rollett K = 6.33 "
    "(UNCONDITIONALLY STABLE)\n";
const std::string kS2p950Summary =
    "@ 950.00 MHz (.s2p): S11 -3.10 dB \u00b7 S21 Gain 4.10 dB \u00b7 S12 Isol -32.00 dB \u00b7 Rollett K = 5.24 "
    "(UNCONDITIONALLY STABLE)\n";
// The two capacitors are the L-Match values of kS2p915 with the SPICE suffix p, so a change to
// that match has to be made in both strings.
const std::string kDefaultNetlist =
    "* ZorvikMesa Ruza SPICE 50-Ohm Match Netlist @ 915.00 MHz\n"
    "* Load: 48.5+18.5j Ohm -> Matched VSWR 1.05:1 (-32.4 dB S11)\n"
    ".subckt zorvik_match_50 in out gnd\n"
    "C_shunt in gnd 0.6p\n"
    "C_series in out 17.6p\n"
    ".ends zorvik_match_50\n";
// The whole report when a file yields no usable row. The command still ends with status 0 in that
// case.
const std::string kNone =
    "No valid Touchstone .s2p or .s1p rows parsed.\n"
    "L-Match: \u2014\n"
    "Pi-Match: \u2014\n"
    "T-Match: \u2014\n";

// Binary mode keeps carriage returns and broken UTF-8 byte for byte. The temporary stream closes
// at the end of the statement, so the text is in the file before a command reads it.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// 1,048,576 bytes, the boundary on which TextReadInPieces places a split character.
constexpr size_t kMiB = size_t{1} << 20;
// Frequencies in MHz, S-parameters as real and imaginary pairs, 50 ohm reference. Tests that join
// far_rows to other text cut this line off by its length.
const std::string kOptionLine = "# MHZ S RI R 50\n";
// At 100 MHz this row is never the nearest to the 915 MHz default while a 915 row is present, so
// any number of copies leaves the report unchanged.
const std::string kFarRow = "100 0.5 0 2 0 0.01 0 0.1 0\n";

// A text of about `size` bytes: the option line, then far rows.
std::string far_rows(size_t size) {
    // Whole rows are added until the size is reached, so the text always ends with a line feed and
    // may run past the size by up to 26 bytes, one less than a row. A size of 16 or less gives the
    // option line alone.
    std::string text = kOptionLine;
    while (text.size() < size) text += kFarRow;
    return text;
}

// Runs the command with default run options; a test that needs a working folder calls run_cli
// itself.
testsupport::RunResult run(std::vector<std::string> args) { return run_cli(args); }

TEST(MatchS1p, FrequencyOption) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The sweep's nearest row decides the report, so 0.5 MHz gives the 880 row and 1e3 the 950
    // row. A bad value undoes an earlier good one: 880 followed by abc reports 915, not 880.
    const Case kCases[] = {
        {{}, kS1p915},
        {{"--freq-mhz", "0.5"}, kS1p880},                       // below the sweep: the first row
        {{"--freq-mhz", "880", "--freq-mhz", "abc"}, kS1p915},  // a value that does not parse: the default
        {{"--freq-mhz", "880", "--freq-mhz"}, kS1p880},         // a value option given last is ignored
        {{"--freq-mhz", "nan"}, kS1p880},                       // NaN saturates to 0 kHz
        {{"--freq-mhz", "-inf"}, kS1p880},
        {{"--freq-mhz", "940"}, kS1p940},
        {{"--freq-mhz", "1e3"}, kS1p950},               // above the sweep: the last row
        {{"--bogus", "--freq-mhz", "915.0"}, kS1p915},  // unknown arguments are ignored
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args{"match-s1p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        // Ignored arguments and bad values leave no warning either.
        EXPECT_EQ(r.err, "");
    }
}

TEST(MatchS2p, DefaultReport) {
    const auto r = run({"match-s2p"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kS2p915);
    EXPECT_EQ(r.err, "");
}

TEST(MatchS2p, FrequencyOption) {
    struct Case {
        std::vector<std::string> args;
        std::string summary;
    };
    // A tie goes to the earlier row: 887.5 is 7.5 MHz from 880 and reports 880. The inf case would
    // pick a wrong row if the distance to so large a target overflowed.
    const Case kCases[] = {
        {{"--freq-mhz", "880"}, kS2p880Summary},
        {{"--freq-mhz", "950"}, kS2p950Summary},
        {{"--freq-mhz", "abc"}, kS2p915.substr(0, kS2p915.find('\n') + 1)},
        {{"--freq-mhz", "-3"}, kS2p880Summary},                 // 0 kHz: the first row
        {{"--freq-mhz", "950", "--freq-mhz"}, kS2p950Summary},  // the last, valueless one is ignored
        {{"--freq-mhz", "inf"}, kS2p950Summary},                // the largest target, no wrap
        {{"--freq-mhz", "887.5"}, kS2p880Summary},              // halfway: the earlier row
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args{"match-s2p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run(args);
        EXPECT_EQ(r.status, 0);
        // With no line feed in the output, npos + 1 wraps to 0 and the cut gives an empty string,
        // which then fails against the summary.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.summary);
        EXPECT_EQ(r.err, "");
    }
}

// 1.001 MHz times 1000 is 1000.999...: truncated to 1000 kHz.
TEST(MatchS2p, FrequencyIsTruncatedToKhz) {
    TempDir dir;
    // The 1001 kHz row comes first and differs in S11, because both frequencies print as 1.00 MHz.
    // S11 of 0.1 is -20 dB; rounding the target up to 1001 would pick 0.5, which is -6.02 dB.
    write_text(dir / "two.s2p",
               "# KHZ RI\n"
               "1001 0.5 0 2 0 0.01 0 0.1 0\n"
               "1000 0.1 0 2 0 0.01 0 0.1 0\n");
    const auto r = run({"match-s2p", "--file", (dir / "two.s2p").string(), "--freq-mhz", "1.001"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("@ 1.00 MHz (.s2p): S11 -20.00 dB")) << r.out;
}

TEST(MatchS2p, GainAbove30DbIsTakenAs30) {
    TempDir dir;
    write_text(dir / "g40.s2p", "# DB\n915 -10 0 40 0 -30 0 -10 0\n");
    write_text(dir / "g30.s2p", "# DB\n915 -10 0 30 0 -30 0 -10 0\n");
    const auto r40 = run({"match-s2p", "--file", (dir / "g40.s2p").string()});
    const auto r30 = run({"match-s2p", "--file", (dir / "g30.s2p").string()});
    EXPECT_EQ(r40.status, 0);
    EXPECT_NE(r40.out.find("S21 Gain 30.10 dB"), std::string::npos) << r40.out;
    // Comparing whole reports shows that the limit also reaches the figures derived from S21, such
    // as Rollett K, and not just the printed gain.
    EXPECT_EQ(r40.out, r30.out);
}

TEST(MatchS2p, OnePortFileFallsBack) {
    TempDir dir;
    // The built-in sweep goes through a file here, so the summary must equal the one match-s1p
    // prints without options.
    write_text(dir / "patch.s1p", std::string(rf::BUILTIN_S1P_SWEEP));
    const auto r = run({"match-s2p", "--file", (dir / "patch.s1p").string(), "--spice-out", (dir / "m.cir").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1-Port Fallback \u00b7 " + kS1p915 +
                         "L-Match: Shunt C 3.0 pF (at 50 Ohm port) + Series C 8.6 pF\n"
                         "Pi-Match: Passive 1-Port (Q=3.0 Pi: 3.9 pF - 6.8 nH - 3.9 pF)\n"
                         "T-Match: Passive 1-Port (Q=3.0 T: 5.4 nH - 5.2 pF - 5.4 nH)\n"
                         "wrote SPICE netlist to " +
                         (dir / "m.cir").string() + "\n");
    // The netlist carries the one-port match: 3.0 pF and 8.6 pF are the L-Match values printed
    // above.
    EXPECT_EQ(read_file(dir / "m.cir"),
              "* ZorvikMesa Ruza SPICE 50-Ohm Match Netlist @ 915.00 MHz\n"
              "* Load: 28.2+44.9j Ohm -> Matched VSWR 1.05:1 (-32.4 dB S11)\n"
              ".subckt zorvik_match_50 in out gnd\n"
              "C_shunt in gnd 3.0p\n"
              "C_series in out 8.6p\n"
              ".ends zorvik_match_50\n");
}

// A UTF-8 byte-order mark before the option line: the RI rows still read as RI, so the
// 25 ohm load is matched (as a 1-port file and as a 2-port file's S11).
TEST(MatchS2p, ByteOrderMarkIsSkipped) {
    TempDir dir;
    // S11 of -0.333 is 50 * (1 - 0.333) / (1 + 0.333) = 25.0 ohm. In these literals the character
    // after a hex escape must not be a hex digit, or it would join the escape; the # ends it here.
    write_text(dir / "bom.s1p", "\xef\xbb\xbf# MHZ S RI R 50\n915 -0.333 0\n");
    write_text(dir / "bom.s2p", "\xef\xbb\xbf# MHZ S RI R 50\n915 -0.333 0 2 0 0.01 0 0.1 0\n");
    for (const char* name : {"bom.s1p", "bom.s2p"}) {
        SCOPED_TRACE(name);
        const auto r = run({"match-s2p", "--file", (dir / name).string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("L-Match: Shunt C 3.4 pF (at 50 Ohm port) + Series L 4.3 nH\n"), std::string::npos)
            << r.out;
    }
    // Only the one-port report prints the load itself, so the 25 ohm reading is checked directly
    // on this file.
    const auto r = run({"match-s2p", "--file", (dir / "bom.s1p").string()});
    EXPECT_TRUE(r.out.starts_with("1-Port Fallback \u00b7 @ 915.00 MHz: Load 25.0+0.0j Ohm (VSWR 1.99:1)")) << r.out;
}

// The text is matched a piece at a time as it is read: an ideographic space cut by the end
// of the first MiB, a long comment line and megabytes of rows read as a short file does,
// from a file and through a pipe, SPICE netlist included.
TEST(MatchS2p, TextReadInPieces) {
    TempDir dir;
    std::string text = kOptionLine;
    // 1,048,572: the three digits fill the next three bytes, leaving one byte of the first MiB for
    // the start of the space.
    const size_t row_start = kMiB - 4;  // "915" ends where the space begins, at 1 MiB - 1
    // The comment line fills the gap exactly; the 2 stands for its exclamation mark and line feed.
    // With 16 bytes already in the text, that is 1,048,554 dashes.
    text += "!" + std::string(row_start - text.size() - 2, '-') + "\n";
    text += "915\xE3\x80\x80-0.333 0 2 0 0.01 0 0.1 0\n";
    // Guards the layout: if the option line or the padding changed, the character could slip off
    // the boundary and the test would pass without splitting anything.
    ASSERT_EQ(text.substr(kMiB - 1, 3), "\xE3\x80\x80");
    text += far_rows(2 * kMiB).substr(kOptionLine.size());
    write_text(dir / "long.s2p", text);
    // The same 915 row with a plain space, and a single far row, short enough to be far from any
    // MiB boundary.
    write_text(dir / "short.s2p", kOptionLine + "915 -0.333 0 2 0 0.01 0 0.1 0\n" + kFarRow);
    const std::string long_path = (dir / "long.s2p").string();

    const auto expected = run(
        {"match-s2p", "--file", (dir / "short.s2p").string(), "--spice-out", (dir / "short.cir").string()});
    ASSERT_EQ(expected.status, 0);
    // The baseline must show the 915 row's match, or two equally wrong reports would count as
    // equal.
    ASSERT_NE(expected.out.find("L-Match: Shunt C 3.4 pF (at 50 Ohm port) + Series L 4.3 nH\n"), std::string::npos)
        << expected.out;
    // Reports are compared up to the closing "wrote SPICE" line, which names a different path in
    // each run; the netlists are compared whole.
    const auto same_report = [&](const testsupport::RunResult& r, const std::string& netlist) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, r.out.find("wrote SPICE")), expected.out.substr(0, expected.out.find("wrote SPICE")));
        EXPECT_EQ(read_file(dir / netlist), read_file(dir / "short.cir"));
    };
    same_report(run({"match-s2p", "--file", long_path, "--spice-out", (dir / "file.cir").string()}), "file.cir");
    // A read from a pipe may return fewer bytes than asked for, so the pieces can end elsewhere
    // than in the file run.
    same_report(run_shell("cat '" + long_path + "' | '" + kExe + "' match-s2p --file /dev/stdin --spice-out '" +
                          (dir / "pipe.cir").string() + "'"),
                "pipe.cir");
}

// UTF-8 is judged over the whole text, however far in the fault lies: nothing is printed
// but the error, from a file or through a pipe.
TEST(MatchS2p, InvalidUtf8AfterMegabytesOfRows) {
    TempDir dir;
    // A valid 915 row stands near the start, so a match could be worked out long before the bad
    // bytes arrive.
    const std::string rows = kOptionLine + "915 0.1 0 2 0 0.01 0 0.1 0\n" +
                             far_rows(3 * kMiB).substr(kOptionLine.size());
    struct Case {
        const char* name;
        std::string tail;
    };
    // Three different faults: a lead byte followed by a line feed, a three-byte sequence with its
    // last byte missing, and the encoded form of U+D800, which UTF-8 does not allow.
    const Case kCases[] = {
        {"latin1.s2p", "! caf\xe9\n"},
        {"cut.s2p", "! \xE2\x80"},  // a sequence the text's end cuts
        {"surrogate.s2p", "\xED\xA0\x80\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        write_text(path, rows + c.tail);
        const std::string err = "failed to read `" + path + "`: invalid UTF-8\n";
        const auto from_file = run({"match-s2p", "--file", path, "--spice-out", (dir / "never.cir").string()});
        EXPECT_EQ(from_file.status, 1);
        EXPECT_EQ(from_file.out, "");
        EXPECT_EQ(from_file.err, err);
        // The shell returns the status of the last command in the pipeline, so this is the status
        // of match-s2p and not of cat.
        const auto from_pipe = run_shell("cat '" + path + "' | '" + kExe + "' match-s2p --file /dev/stdin");
        EXPECT_EQ(from_pipe.status, 1);
        EXPECT_EQ(from_pipe.out, "");
        EXPECT_EQ(from_pipe.err, "failed to read `/dev/stdin`: invalid UTF-8\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "never.cir"));
}

TEST(MatchS2p, FileWithoutRows) {
    TempDir dir;
    write_text(dir / "empty.s2p", "");
    // Has an option line and three-column lines, yet nothing that counts as a row.
    write_text(dir / "junk.s2p", "# RI R\r\n1e3 2 3\r\nR\r\n-- -- --\r\n");
    for (const char* name : {"empty.s2p", "junk.s2p"}) {
        SCOPED_TRACE(name);
        testsupport::RunOptions in_dir;
        // Relative paths need a known working folder, and the missing sub/dir is created beneath
        // it.
        in_dir.cwd = dir.path();
        const auto r = run_cli({"match-s2p", "--file", name, "--spice-out", "sub/dir/none.cir"}, in_dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kNone + "wrote SPICE netlist to sub/dir/none.cir\n");  // the path as passed
        EXPECT_EQ(r.err, "");
        // A netlist is written even without a match: one SPICE comment line with no circuit.
        EXPECT_EQ(read_file(dir / "sub" / "dir" / "none.cir"), "* Invalid Touchstone input.\n");
    }
}

TEST(MatchS2p, SpiceOutCreatesFoldersAndWritesTheWholeNetlist) {
    TempDir dir;
    const std::string path = (dir / "a" / "b" / "match.cir").string();
    // Longer than the netlist, so writing over it without truncating would leave a tail of x
    // characters.
    write_text(dir / "old.cir", std::string(4096, 'x'));
    for (const std::string& out : {path, (dir / "old.cir").string()}) {
        SCOPED_TRACE(out);
        const auto r = run({"match-s2p", "--spice-out", out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kS2p915 + "wrote SPICE netlist to " + out + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(out), kDefaultNetlist);  // an older, longer file is replaced whole
    }
}

TEST(MatchS2p, FileErrors) {
    TempDir dir;
    // The row after the bad byte is well formed, so the failure comes from the encoding and not
    // from a lack of rows.
    write_text(dir / "latin1.s2p", "! caf\xe9\n915 0 0 0 0 0 0 0 0\n");
    write_text(dir / "plain", "x");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string missing = (dir / "missing.s2p").string();
    const std::string latin1 = (dir / "latin1.s2p").string();
    const std::string folder = dir.path().string();
    // The reasons are the system's own error texts. On Linux a folder can be opened for reading
    // and fails only when read, which must still end as a read error.
    const Case kCases[] = {
        {{"--file", missing}, "failed to read `" + missing + "`: No such file or directory\n"},
        {{"--file", latin1}, "failed to read `" + latin1 + "`: invalid UTF-8\n"},
        {{"--file", folder}, "failed to read `" + folder + "`: Is a directory\n"},
        // A read failure ends the command before anything is written.
        {{"--file", missing, "--spice-out", (dir / "never.cir").string()},
         "failed to read `" + missing + "`: No such file or directory\n"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args{"match-s2p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "never.cir"));

    // A netlist that cannot be written: the report first, then the error and status 1.
    const std::string under_file = (dir / "plain" / "m.cir").string();
    const Case kWriteCases[] = {
        {{"--spice-out", folder}, "failed to write SPICE `" + folder + "`: Is a directory\n"},
        {{"--spice-out", under_file}, "failed to write SPICE `" + under_file + "`: Not a directory\n"},
    };
    for (const auto& c : kWriteCases) {
        std::vector<std::string> args{"match-s2p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run(args);
        EXPECT_EQ(r.status, 1);
        // Exactly the report, without the "wrote SPICE" line, since nothing was written.
        EXPECT_EQ(r.out, kS2p915);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace match_test
}  // namespace
