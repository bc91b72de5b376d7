// The pcap command: the built-in capture, the sample export, file captures of both
// formats, malformed captures and file errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/hex.hpp"
#include "rf/dissect/dissect.hpp"
#include "rf/dissect/pcapng_sample.hpp"
#include "support/capture_builder.hpp"
#include "support/run_exe.hpp"

namespace {
namespace pcap_test {

using testsupport::CaptureBuilder;
using testsupport::run_cli;
using testsupport::TempDir;

// The 336 B in the first line is the size of the whole capture, block headers and padding
// included; the frames alone make 48 + 17 + 15 + 14 + 26 = 120 B. The energy is the sum over the
// frame lines: 118 + 272 + 42 + 14 + 28 = 474 uJ.
const std::string kDemoReport =
    "PCAPNG: dissected 5 frames (336 B) · 26480 us airtime · 474 uJ TX energy\n"
    "  [1] ZorvikMesa 48B ZMB1 Telemetry (48 B, 118 uJ): Compact 48 B ZorvikMesa frame (ice_fog_v2x, 100% SoC, 118 uJ "
    "TX)\n"
    "  [2] LoRaWAN 1.0/1.1 PHY Frame (17 B, 272 uJ): LoRaWAN Unconfirmed Data Up · DevAddr 0xD4C3B2A1 · FCnt 5 · FPort "
    "1\n"
    "  [3] IEEE 802.15.4 / Thread MAC Frame (15 B, 42 uJ): 802.15.4 Data · Seq #9 · PAN 0xDEF0 · 0x0001 -> 0x0002\n"
    "  [4] ADS-B Mode-S Extended Squitter (DF17) (14 B, 14 uJ): 1090 MHz DF17 ADS-B · ICAO 4840D6 · Type Code 4\n"
    "  [5] BLE 1M Advertising PDU (26 B, 28 uJ): BLE ADV_IND PDU (AA 0x8E89BED6, payload 21 B)\n";

std::vector<uint8_t> frame_bytes(std::string_view hex) { return base::hex_text_to_bytes_lenient(hex); }

// An ofstream opened this way truncates, so rewriting a path leaves nothing of a longer earlier
// file, and it closes on return, before a command reads the path.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The frame line the command prints for these bytes.
std::string frame_line(size_t k, const std::vector<uint8_t>& bytes) {
    // The expected text comes from calling the dissector directly in the test process, which ties
    // the command's output to the library; the literal kDemoReport is what pins the wording
    // itself.
    const auto f = rf::dissect::dissect_frame(bytes);
    return "  [" + std::to_string(k) + "] " + f.protocol + " (" + std::to_string(f.frame_len) + " B, " +
           std::to_string(f.energy_uj) + " uJ): " + f.summary + "\n";
}

TEST(PcapCommand, BuiltInCapture) {
    const auto r = run_cli({"pcap"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDemoReport);
    EXPECT_EQ(r.err, "");
    // The report numbers frames from 1, hence k + 1. Since the output already equals kDemoReport,
    // this loop shows that frame_line builds the same text, which the tests below rely on.
    for (size_t k = 0; k < rf::DEMO_CAPTURE_FRAMES_HEX.size(); ++k)
        EXPECT_NE(r.out.find(frame_line(k + 1, frame_bytes(rf::DEMO_CAPTURE_FRAMES_HEX[k]))), std::string::npos);
}

TEST(PcapCommand, ExportSample) {
    TempDir dir;
    testsupport::RunOptions in_dir;
    // The command runs inside the temporary directory, so the relative path lands there and is
    // echoed as it was given. Nothing here creates `out`; the command has to.
    in_dir.cwd = dir.path();
    const auto r = run_cli({"pcap", "--export-sample", "out/demo.pcapng"}, in_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "exported 336 B multi-protocol PCAPNG sample to out/demo.pcapng\n" + kDemoReport);
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> sample = rf::write_demo_pcapng();
    EXPECT_EQ(testsupport::read_file(dir / "out/demo.pcapng"), std::string(sample.begin(), sample.end()));

    // An existing file is replaced; a --file capture is read after the export.
    write_file(dir / "other.pcap",
               CaptureBuilder().pcap_header().pcap_record(frame_bytes("8d4840d6202ca371c32ce09f2b1c")).bytes());
    // Grown to 1000 bytes, longer than the sample, so that an export which overwrote without
    // truncating would leave a tail and fail the 336-byte check at the end.
    std::filesystem::resize_file(dir / "out/demo.pcapng", 1000);
    const auto both = run_cli({"pcap", "--file", "other.pcap", "--export-sample", "out/demo.pcapng"}, in_dir);
    EXPECT_EQ(both.status, 0);
    // 54 B is 24 for the PCAP file header, 16 for the record header and 14 for the packet. The
    // report describes the --file capture, not the exported sample.
    EXPECT_EQ(both.out,
              "exported 336 B multi-protocol PCAPNG sample to out/demo.pcapng\n"
              "PCAP: dissected 1 frames (54 B) · 120 us airtime · 14 uJ TX energy\n" +
                  frame_line(1, frame_bytes("8d4840d6202ca371c32ce09f2b1c")));
    EXPECT_EQ(std::filesystem::file_size(dir / "out/demo.pcapng"), 336u);
}

TEST(PcapCommand, UnwritableExportEndsBeforeReading) {
    TempDir dir;
    write_file(dir / "plain", {1, 2, 3});
    // The target's parent is a regular file, so the write must fail. The --file path is missing as
    // well, and only the write error may appear.
    const std::string path = (dir / "plain/sample.pcapng").string();
    const auto r = run_cli({"pcap", "--export-sample", path, "--file", (dir / "missing").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "failed to write `" + path + "`: Not a directory\n");
}

TEST(PcapCommand, ReadErrors) {
    TempDir dir;
    const std::string missing = (dir / "missing.pcap").string();
    const std::string folder = dir.path().string();
    struct Case {
        std::string path;
        std::string err;
    };
    // On Linux a directory can be opened for reading and fails only at the read, so the second row
    // covers an error that a check of the open alone would miss.
    const Case kCases[] = {
        {missing, "failed to read `" + missing + "`: No such file or directory\n"},
        {folder, "failed to read `" + folder + "`: Is a directory\n"},
    };
    for (const Case& c : kCases) {
        const auto r = run_cli({"pcap", "--file", c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(PcapCommand, FileCaptures) {
    const auto adsb = frame_bytes("8d4840d6202ca371c32ce09f2b1c");
    const auto lora = frame_bytes("40a1b2c3d400050001cafe123499887766");
    CaptureBuilder forty;
    forty.pcapng_header();
    for (int i = 0; i < 40; ++i) forty.epb(adsb);
    // Only 32 of the 40 packets are dissected: airtime is 32 * 120 = 3840 us and energy 32 * 14 =
    // 448 uJ, while the byte count still covers all 40, 48 + 40 * 48 = 1968 B.
    std::string forty_out = "PCAPNG: dissected 32 frames (" + std::to_string(forty.bytes().size()) +
                            " B) · 3840 us airtime · 448 uJ TX energy\n";
    for (size_t k = 1; k <= 32; ++k) forty_out += frame_line(k, adsb);

    struct Case {
        std::string name;
        std::vector<uint8_t> capture;
        int status;
        std::string out;
        std::string err;
    };
    // Status is 0 once a frame is reported, even an Invalid one, and 1 with none. Under 24 bytes
    // there is only an error; from 24 on there is a report, even if it lists no frame. The 39
    // bytes are the file header and 15 of a record header's 16. In the bad block row the good part
    // is 48 + 48 + 52 = 148 B, yet the count is the full 196 B.
    const std::vector<Case> kCases = {
        {"23 bytes", std::vector<uint8_t>(23, 0xA1), 1, "", "Capture shorter than 24-byte PCAP/PCAPNG header.\n"},
        {"empty file", {}, 1, "", "Capture shorter than 24-byte PCAP/PCAPNG header.\n"},
        {"PCAP of 24 bytes", CaptureBuilder().pcap_header().bytes(), 1,
         "PCAP: dissected 0 frames (24 B) · 0 us airtime · 0 uJ TX energy\n", ""},
        {"PCAP of 39 bytes", CaptureBuilder().pcap_header().u32(0).u32(0).u32(3).byte(1).byte(2).byte(3).bytes(), 1,
         "PCAP: dissected 0 frames (39 B) · 0 us airtime · 0 uJ TX energy\n", ""},
        {"big-endian PCAP", CaptureBuilder().pcap_header(true).pcap_record(adsb, true).pcap_record(lora, true).bytes(),
         0,
         "PCAP: dissected 2 frames (87 B) · 24770 us airtime · 286 uJ TX energy\n" + frame_line(1, adsb) +
             frame_line(2, lora),
         ""},
        {"40 packets", forty.bytes(), 0, forty_out, ""},
        {"3-byte packet", CaptureBuilder().pcapng_header().epb({1, 2, 3}).bytes(), 0,
         "PCAPNG: dissected 1 frames (84 B) · 0 us airtime · 0 uJ TX energy\n"
         "  [1] Invalid (3 B, 0 uJ): Need at least 4 bytes of valid hexadecimal frame payload.\n",
         ""},
        {"bad block after good ones", CaptureBuilder().pcapng_header().epb(adsb).epb(lora).block(6, 8, 40).bytes(), 0,
         "PCAPNG: dissected 2 frames (196 B) · 24770 us airtime · 286 uJ TX energy\n" + frame_line(1, adsb) +
             frame_line(2, lora),
         ""},
        {"nothing known", std::vector<uint8_t>(64, 0x55), 1,
         "Unknown: dissected 0 frames (64 B) · 0 us airtime · 0 uJ TX energy\n", ""},
        {"big-endian PCAPNG", CaptureBuilder().pcapng_header(true).epb(adsb, -1, true).bytes(), 1,
         "PCAPNG: dissected 0 frames (96 B) · 0 us airtime · 0 uJ TX energy\n", ""},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "capture", c.capture);
        const auto r = run_cli({"pcap", "--file", (dir / "capture").string()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A file whose size says more than it holds (a sysfs file: 4096 B for a few): the byte
// count is what it holds, too short for a capture header.
TEST(PcapCommand, ByteCountIsWhatTheFileHolds) {
    const std::string path = "/sys/devices/system/cpu/online";
    std::error_code ec;
    const uint64_t stat_size = std::filesystem::file_size(path, ec);
    const std::string bytes = testsupport::read_file(path);
    // The case tells something only when the stated size would pass the 24-byte minimum and the
    // contents would not, for instance `0-7` and a newline, 4 bytes, under a stated 4096.
    if (ec || bytes.empty() || bytes.size() >= 24 || stat_size < 24)
        GTEST_SKIP() << path << " is not here, or does not claim a capture's header while holding less";
    const auto r = run_cli({"pcap", "--file", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Capture shorter than 24-byte PCAP/PCAPNG header.\n");
}

// Sparse files whose packets claim far more than the longest dissected: the walk ends at
// such a packet, with the frames before it reported and the file's size as the byte count,
// from a file and through a pipe alike.
TEST(PcapCommand, PacketsLongerThanTheLimitEndTheWalk) {
    const auto adsb = frame_bytes("8d4840d6202ca371c32ce09f2b1c");
    constexpr uint32_t kClaims1GiB = (1u << 30) - 16;
    constexpr uint64_t kSparseBytes = 1 << 20;
    const std::string sizes = "(" + std::to_string(kSparseBytes) + " B) \xC2\xB7 ";
    struct Case {
        std::string name;
        std::vector<uint8_t> head;
        int status;
        std::string out;
    };
    // In the last row the packet of 262145 bytes is padded to 262148, and 32 bytes of block fields
    // make 262180, well inside the 1 MiB file. So the limit on packet length ends that walk, not
    // the end of the file.
    const std::vector<Case> kCases = {
        {"PCAP record claiming 1 GiB first",
         CaptureBuilder().pcap_header().u32(0).u32(0).u32(kClaims1GiB).u32(kClaims1GiB).bytes(), 1,
         "PCAP: dissected 0 frames " + sizes + "0 us airtime \xC2\xB7 0 uJ TX energy\n"},
        {"PCAP record claiming 1 GiB after a good one",
         CaptureBuilder().pcap_header().pcap_record(adsb).u32(0).u32(0).u32(kClaims1GiB).u32(kClaims1GiB).bytes(), 0,
         "PCAP: dissected 1 frames " + sizes + "120 us airtime \xC2\xB7 14 uJ TX energy\n" + frame_line(1, adsb)},
        // A block that fits in the file, its packet one byte longer than the limit.
        {"EPB one byte longer after a good one",
         CaptureBuilder()
             .pcapng_header()
             .epb(adsb)
             .u32(6)
             .u32(32 + 262148)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(262145)
             .u32(262145)
             .bytes(),
         0, "PCAPNG: dissected 1 frames " + sizes + "120 us airtime \xC2\xB7 14 uJ TX energy\n" + frame_line(1, adsb)},
    };
    TempDir dir;
    const std::string path = (dir / "capture").string();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.head);
        // Growing the file fills it with zeros up to 1 MiB, so the reported byte count must be
        // 1048576 and not the length of the head.
        std::filesystem::resize_file(path, kSparseBytes);
        const auto file = run_cli({"pcap", "--file", path});
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.out, c.out);
        EXPECT_EQ(file.err, "");
        // A pipe has no size to ask for, so the same byte count can only come from reading on to
        // the end after the walk has stopped.
        const auto pipe = testsupport::run_shell("cat '" + path + "' | " + std::string(ZORVIK_EXE) +
                                                 " pcap --file /dev/stdin");
        EXPECT_EQ(pipe.status, c.status);
        EXPECT_EQ(pipe.out, c.out);
        EXPECT_EQ(pipe.err, "");
    }
}

}  // namespace pcap_test
}  // namespace
