// Outside judges of the pcap command: Wireshark's capinfos and tshark read the exported
// sample; text2pcap and editcap write captures the command must read. Each tool must be
// installed: a missing tool fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "rf/dissect/dissect.hpp"
#include "support/run_exe.hpp"

namespace {
namespace capture_judges_test {

using testsupport::RunResult;
using testsupport::TempDir;

// A missing tool is reported with EXPECT because gtest's fatal ASSERT macros only compile in
// functions that return void; the test is marked failed and the launch is still attempted. The
// path is fixed, so a copy elsewhere on PATH does not count.
RunResult run_tool(const std::string& tool, const std::vector<std::string>& args) {
    const std::string path = "/usr/bin/" + tool;
    EXPECT_TRUE(std::filesystem::exists(path)) << tool << " is not installed";
    testsupport::RunOptions options;
    options.program = path;
    return testsupport::run_cli(args, options);
}

// "Key:   value" lines of capinfos, trimmed.
std::map<std::string, std::string> key_values(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Only the first colon splits the line, so a value that holds colons itself stays whole.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // A key that appears twice keeps its last value. Both halves are trimmed, so callers can
        // look up and compare without the column padding.
        out[std::string(base::trim_unicode(line.substr(0, colon)))] = std::string(
            base::trim_unicode(line.substr(colon + 1)));
    }
    return out;
}

// SHA-256 of the 336-byte sample, from an independent build of its layout.
const std::string kSampleSha256 = "79beeff71bc1519bc9b7ad3ee546f610858b627c223d4b4da793363506b4a238";

std::filesystem::path export_sample(const TempDir& dir) {
    const auto path = dir / "demo.pcapng";
    const auto r = testsupport::run_cli({"pcap", "--export-sample", path.string()});
    EXPECT_EQ(r.status, 0);
    return path;
}

TEST(CaptureJudges, CapinfosReadsTheSample) {
    TempDir dir;
    const auto sample = export_sample(dir);
    const auto r = run_tool("capinfos", {sample.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The status is asserted first because a failed run may print no keys; at() then throws for a
    // missing key, which gtest reports as a failure of this test.
    const auto info = key_values(r.out);
    EXPECT_NE(info.at("File type").find("pcapng"), std::string::npos);
    EXPECT_EQ(info.at("Number of packets"), "5");
    EXPECT_EQ(info.at("File size"), "336 bytes");
    // rfind with position 0 is a prefix test, so the wording after "second" is left open.
    EXPECT_EQ(info.at("Capture duration").rfind("1.000000 second", 0), 0u);
    EXPECT_EQ(info.at("Strict time order"), "True");
    EXPECT_EQ(info.at("SHA256"), kSampleSha256);
}

TEST(CaptureJudges, Sha256sumOfTheSample) {
    TempDir dir;
    const auto sample = export_sample(dir);
    const auto r = run_tool("sha256sum", {sample.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared: digest, two spaces, the path exactly as it was passed,
    // newline.
    EXPECT_EQ(r.out, kSampleSha256 + "  " + sample.string() + "\n");
}

TEST(CaptureJudges, TsharkTimesAndLengths) {
    TempDir dir;
    const auto sample = export_sample(dir);
    const auto r = run_tool("tshark",
                            {"-r", sample.string(), "-T", "fields", "-e", "frame.time_epoch", "-e", "frame.len"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Tabs are tshark's default separator for fields. The times step by 0.25 s from first to last,
    // which is the 1.000000 second that capinfos must report for the same sample.
    EXPECT_EQ(r.out,
              "1760000000.000000000\t48\n"
              "1760000000.250000000\t17\n"
              "1760000000.500000000\t15\n"
              "1760000000.750000000\t14\n"
              "1760000001.000000000\t26\n");
}

// Frames of several families and sizes, one with a 3-byte packet.
const std::vector<std::string> kFramesHex = {
    "8d4840d6202ca371c32ce09f2b1c",
    "d6be898e4015aabbccddeeff0201060b095a6f7276696b546167",
    "1acffc1d00407f01a2b3c4d5e6f708192a3b4c5d",
    "0f4493157856341203077a01002025c0",
    "5a4d4231010301",
    "0a0b0c",
    "7cd215d812345600a1b2c3d4",
};

// The frames as a text2pcap hex dump: each packet starts again at offset 0.
std::string hex_dump(const std::vector<std::string>& frames) {
    std::string text;
    for (const std::string& hex : frames) {
        const auto bytes = base::hex_text_to_bytes_lenient(hex);
        for (size_t at = 0; at < bytes.size(); at += 16) {
            text += fmt::format("{:06x}", at);
            for (size_t i = at; i < std::min(at + 16, bytes.size()); ++i) text += fmt::format(" {:02x}", bytes[i]);
            text += "\n";
        }
    }
    return text;
}

// The expected text comes from calling the dissector directly, so the comparison shows that a
// capture file delivers the same frames in the same order; it does not judge the dissector's own
// results. Numbering starts at 1.
std::string expected_frame_lines(const std::vector<std::string>& frames) {
    std::string out;
    size_t k = 0;
    for (const std::string& hex : frames) {
        const auto f = rf::dissect::dissect_frame(base::hex_text_to_bytes_lenient(hex));
        out += fmt::format("  [{}] {} ({} B, {} uJ): {}\n", ++k, f.protocol, f.frame_len, f.energy_uj, f.summary);
    }
    return out;
}

TEST(CaptureJudges, Text2pcapCapturesDissectLikeTheirFrames) {
    TempDir dir;
    {
        // The inner scope closes the stream, so the dump is flushed to disk before text2pcap opens
        // it.
        std::ofstream dump(dir / "frames.txt");
        dump << hex_dump(kFramesHex);
    }
    struct Case {
        std::vector<std::string> format_args;
        std::string file;
        std::string label;
    };
    const Case kCases[] = {
        {{}, "frames.pcapng", "PCAPNG"},  // the default: PCAPNG whose section header carries options
        {{"-F", "pcap"}, "frames.pcap", "PCAP"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.format_args;
        const std::string out = (dir / c.file).string();
        // The format options go first and the input and output paths last, as text2pcap expects.
        // The output path differs per case, so neither run overwrites the other's capture.
        args.insert(args.end(), {"-q", "-l", "147", (dir / "frames.txt").string(), out});
        const auto made = run_tool("text2pcap", args);
        ASSERT_EQ(made.status, 0) << made.err;
        const auto r = testsupport::run_cli({"pcap", "--file", out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const size_t first_line_end = r.out.find('\n');
        // This must be fatal: npos + 1 wraps to 0, and the substr below would then compare the
        // whole output.
        ASSERT_NE(first_line_end, std::string::npos);
        // The 7 is the size of kFramesHex and must change with it. The check stops at the
        // parenthesis, leaving the totals after it uncompared.
        EXPECT_EQ(r.out.rfind(c.label + ": dissected 7 frames (", 0), 0u) << r.out;
        EXPECT_EQ(r.out.substr(first_line_end + 1), expected_frame_lines(kFramesHex));
    }
}

TEST(CaptureJudges, NanosecondPcapIsUnknown) {
    TempDir dir;
    const auto sample = export_sample(dir);
    const std::string nsec = (dir / "nsec.pcap").string();
    const auto made = run_tool("editcap", {"-F", "nsecpcap", sample.string(), nsec});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto r = testsupport::run_cli({"pcap", "--file", nsec});
    // An unrecognised capture ends with status 1, yet the report goes to stdout and stderr stays
    // empty. The byte figure is the full file size although no frame was dissected.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, fmt::format("Unknown: dissected 0 frames ({} B) · 0 us airtime · 0 uJ TX energy\n",
                                 std::filesystem::file_size(nsec)));
    EXPECT_EQ(r.err, "");
}

}  // namespace capture_judges_test
}  // namespace
