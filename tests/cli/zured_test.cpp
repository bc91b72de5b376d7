// The zured command: the default report, preset and query selection, every gallery entry,
// refusals, the shader side file, capture files and the captures that decode to nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/byte_order.hpp"
#include "base/hex.hpp"
#include "rf/formats/wav.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "support/run_exe.hpp"

namespace {
namespace zured_test {

using testsupport::read_file;
using testsupport::run_cli;
using testsupport::TempDir;

// Kept apart from the report because the report takes it in as its second line. It must stay above
// the report: within one file such strings are initialised from top to bottom, and the other order
// would read a string not yet constructed.
const std::string kDefaultPlan =
    "  Plan Steps (7 -> 5 \xC2\xB7 3 fused filters \xC2\xB7 8->3 regs): LoadSignal(r0 <- rf.ism_915.iq) -> "
    "DcBlock(in-place r0) -> FusedBiquadCascade(sections=3 \xC2\xB7 Hillis-Steele 2x2 parallel scan) -> "
    "Radix2FFT(n=256, Hann) -> ReduceUncertain(CI=95% -> 4 outputs)\n";

// The first line sums up the run and ends with the value of the first metric, here ch_power, which
// then appears again under its name. The 28 uJ belong to the 5 steps left after fusing. In these
// literals a blank follows each escaped sign, which also ends the escape: a hex escape would take
// in a digit placed directly after it.
const std::string kDefaultReport =
    "ZurED PASS \xC2\xB7 rf.ism_915.iq \xC2\xB7 7 -> 5 steps (3 fused filters \xC2\xB7 8->3 regs) \xC2\xB7 28 uJ "
    "settled \xC2\xB7 -13.70 \xC2\xB1 0.08 dBm (95% CI \xC2\xB7 n=1024)\n" +
    kDefaultPlan +
    "  ch_power = -13.70 \xC2\xB1 0.08 dBm (95% CI \xC2\xB7 n=1024)\n"
    "  peak_hz = 64.00 \xC2\xB1 0.11 kHz_off (95% CI \xC2\xB7 n=1024)\n"
    "  snr_db = 59.00 \xC2\xB1 0.07 dB (95% CI \xC2\xB7 n=1024)\n"
    "  cfar_hits = 75.00 \xC2\xB1 0.03 bins (95% CI \xC2\xB7 n=1024)\n";

// Expected in three places: as the first output line, again on the plan line, and in the shader
// file of a refused query.
const std::string kGuardMessage =
    "BLOCKED E0406: Source `rf.scan_875mhz.sweep` (875.00 MHz) touches 824-894 MHz cellular band (47 USC 302a(d))";

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a command reads it. An empty vector still creates the file, with no bytes in it.
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> with_command(std::vector<std::string> args) {
    args.insert(args.begin(), "zured");
    return args;
}

TEST(ZuredCommand, DefaultReport) {
    const auto r = run_cli({"zured"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDefaultReport);
    EXPECT_EQ(r.err, "");
}

// Each argument list must give the default report byte for byte, either because the selection is
// unknown or incomplete, or because it leads to the first entry after all. A preset or query that
// did take effect would show up in the source name and the steps.
TEST(ZuredCommand, SelectionFallsBackToTheFirstEntry) {
    // Repeated options follow the last one, so the earlier pbr_correlate has no effect. The long
    // query repeats the first entry's steps while the preset names another entry, which shows
    // which of the two is used. The acausal switch changes nothing here, because the default
    // window is causal.
    const std::vector<std::string> kCases[] = {
        {"--preset", "ISM_BAND_POWER"},  // exact match only: no case folding
        {"--preset", "nosuch"},
        {"--preset", " ism_band_power"},  // no trimming
        {"--preset", "pbr_correlate", "--preset", "ism_band_power"},
        {"--query"},  // the last argument: ignored
        {"--preset", "coax_osl_tdr", "--query",
         std::string("-- Fuses 3 cascading filters into 1 multi-section step + 256-pt Radix-2 FFT\nFROM rf.ism_915.iq\n"
                     "TRANSFORM dc_block(), lowpass(1.2MHz), highpass(10kHz), notch(60Hz), fft(256)\n"
                     "WINDOW sliding(200ms, 50ms) CAUSAL\nAGGREGATE {\n  ch_power: band_power(915.02MHz..915.12MHz),\n"
                     "  peak_hz: dominant_freq(),\n  snr_db: snr(),\n  cfar_hits: cfar_count()\n}\n"
                     "RETURNING confidence(95%)")},  // the query wins over the preset
        {"stray", "--allow-acausal", "--allow-acausal"},
    };
    for (const auto& args : kCases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = run_cli(with_command(args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kDefaultReport);
        EXPECT_EQ(r.err, "");
    }
}

// Every gallery entry: its plan line and metric lines (the summary ends with the first).
TEST(ZuredCommand, Gallery) {
    // The plan text includes its own closing bracket and the steps after it. The metrics are whole
    // lines without their indent, in output order, and the first one also supplies the end of the
    // summary.
    struct Case {
        std::string id;
        int status;
        std::string plan;  // after "  Plan Steps ("
        std::vector<std::string> metrics;
    };
    const std::string ci95 = " (95% CI \xC2\xB7 n=1024)";
    const std::string ci99 = " (99% CI \xC2\xB7 n=1024)";
    const std::string pm = " \xC2\xB1 ";
    // Two entries are tested elsewhere: the first one through the default report, and the refused
    // one among the refusals.
    const Case kCases[] = {
        {"pbr_correlate",
         0,
         "6 -> 6 \xC2\xB7 0 fused filters \xC2\xB7 7->3 regs): LoadSignal(r0 <- rf.radar.pbr_echo) -> DcBlock(in-place "
         "r0) -> IqBalance(in-place r0) -> BiquadFilter(Bandpass 5000..450000 Hz) -> "
         "CrossCorrelate128(rf.radar.ref_illuminator, cross_correlation(max_lag: 2ms)) -> ReduceUncertain(CI=99% -> 3 "
         "outputs)",
         {"xcorr_peak = 1.00" + pm + "0.02 rho" + ci99, "bistatic_lag = 27343.00" + pm + "0.07 us" + ci99,
          "echo_snr = 59.10" + pm + "0.09 dB" + ci99}},
        {"coax_osl_tdr",
         0,
         "4 -> 4 \xC2\xB7 0 fused filters \xC2\xB7 5->3 regs): LoadSignal(r0 <- rf.vna.coax_s11) -> "
         "FusedOslInverseDftTdr(vf=66%) -> Envelope() -> ReduceUncertain(CI=95% -> 3 outputs)",
         {"vswr = 2.27" + pm + "0.02 :1" + ci95, "fault_cm = 415.00" + pm + "0.45 cm" + ci95,
          "fault_z = 22.40" + pm + "0.05 Ohm" + ci95}},
        {"asof_harvest_rf",
         0,
         "5 -> 5 \xC2\xB7 0 fused filters \xC2\xB7 6->3 regs): LoadSignal(r0 <- rf.halow_908.ofdm) -> AsofJoin(r1 <- "
         "corridor.node.harvest_mw WITHIN 50ms) -> DcBlock(in-place r0) -> Radix2FFT(n=256, Hann) -> "
         "ReduceUncertain(CI=95% -> 3 outputs)",
         {"link_snr = 32.70" + pm + "0.07 dB" + ci95, "harvest_headroom = 184.50" + pm + "0.20 mW" + ci95,
          "entropy_bits = 3.82" + pm + "0.02 bits" + ci95}},
        {"afsk_packet_sql",
         0,
         "5 -> 5 \xC2\xB7 0 fused filters \xC2\xB7 6->3 regs): LoadSignal(r0 <- rf.afsk_144.aprs) -> "
         "DcBlock(in-place r0) -> BasebandDemod(afsk1200) -> Radix2FFT(n=256, Hann) -> ReduceUncertain(CI=95% -> 3 "
         "outputs)",
         {"audio_rms = 128.47" + pm + "0.03 u16" + ci95, "demod_snr = 31.10" + pm + "0.06 dB" + ci95,
          "peak_hz = 64.00" + pm + "0.11 kHz_off" + ci95}},
        {"otfs_leo_doppler",
         0,
         "4 -> 4 \xC2\xB7 0 fused filters \xC2\xB7 5->3 regs): LoadSignal(r0 <- rf.ntn_sband.iq) -> DcBlock(in-place "
         "r0) -> FusedOTFS8x8(36000Hz) -> ReduceUncertain(CI=95% -> 2 outputs)",
         {"otfs_sinr = 16.10" + pm + "0.05 dB" + ci95, "ofdm_delta = 20.10" + pm + "0.04 dB" + ci95}},
        {"orbgrand_short_packet",
         0,
         "3 -> 3 \xC2\xB7 0 fused filters \xC2\xB7 4->2 regs): LoadSignal(r0 <- rf.ism_915.zmb1_48b) -> "
         "OrbGrandPpv(rate=68%) -> ReduceUncertain(CI=99% -> 2 outputs)",
         {"ppv_rate = 2.64" + pm + "0.02 bpcu" + ci99, "orb_queries = 2.00" + pm + "0.02 q" + ci99}},
        {"isac_joint_radar_comm",
         0,
         "4 -> 4 \xC2\xB7 0 fused filters \xC2\xB7 5->3 regs): LoadSignal(r0 <- rf.cband_5890.ofdm) -> "
         "DcBlock(in-place r0) -> JointIsacGrid(420dm) -> ReduceUncertain(CI=95% -> 3 outputs)",
         {"target_dm = 416.00" + pm + "0.09 dm" + ci95, "radial_dms = -46.00" + pm + "0.05 dm/s" + ci95,
          "snr_db = 59.00" + pm + "0.07 dB" + ci95}},
        {"ntn_sib19_precomp",
         0,
         "3 -> 3 \xC2\xB7 0 fused filters \xC2\xB7 4->2 regs): LoadSignal(r0 <- rf.ntn_sband_2010.sib19) -> "
         "Rel19Sib19Precomp(550km) -> ReduceUncertain(CI=95% -> 2 outputs)",
         {"ta_us = 5003.00" + pm + "0.72 us" + ci95, "doppler_hz = -33053.00" + pm + "2.73 Hz" + ci95}},
        {"fhss_antijam_hop",
         0,
         "3 -> 3 \xC2\xB7 0 fused filters \xC2\xB7 4->2 regs): LoadSignal(r0 <- rf.ism_915.fhss) -> "
         "FusedGoldFhss(64ch) -> ReduceUncertain(CI=95% -> 2 outputs)",
         {"fhss_pg = 17.70" + pm + "0.02 dB" + ci95, "cfar = 75.00" + pm + "0.03 bins" + ci95}},
        {"subnyquist_omp_scan",
         0,
         "3 -> 3 \xC2\xB7 0 fused filters \xC2\xB7 4->2 regs): LoadSignal(r0 <- rf.ism_915.sparse) -> "
         "CompressiveOmp(20/64) -> ReduceUncertain(CI=95% -> 2 outputs)",
         {"omp_save = 68.00" + pm + "0.09 %" + ci95, "snr = 59.00" + pm + "0.07 dB" + ci95}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        const auto r = run_cli({"zured", "--preset", c.id});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        const size_t first_end = r.out.find('\n');
        ASSERT_NE(first_end, std::string::npos);
        const std::string summary = r.out.substr(0, first_end);
        EXPECT_TRUE(summary.starts_with("ZurED PASS \xC2\xB7 ")) << summary;
        // Cuts the name off the first metric: "xcorr_peak = 1.00 ..." becomes "1.00 ...", because
        // the summary shows the value without its name. The 3 is the length of " = ".
        EXPECT_TRUE(summary.ends_with(" \xC2\xB7 " + c.metrics.front().substr(c.metrics.front().find(" = ") + 3)))
            << summary;
        std::string rest = "  Plan Steps (" + c.plan + "\n";
        for (const std::string& m : c.metrics) rest += "  " + m + "\n";
        // Compares all that follows the summary, so an additional or missing line fails too.
        EXPECT_EQ(r.out.substr(first_end + 1), rest);
    }
}

// A refusal is a report on standard output with status 1, not an error message on standard error.
// Its text appears twice, first alone and then in place of the steps, on a plan line whose
// counters are all 0.
TEST(ZuredCommand, Refusals) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An empty query counts as given: it is refused and does not fall back to the default entry,
    // and one with only a comment is treated the same. The range 850 to 900 MHz lies only partly
    // within 824 to 894 MHz, so an overlap is enough for a refusal.
    const Case kCases[] = {
        {{"--preset", "guard_875_e0406"}, kGuardMessage},
        {{"--query", ""}, "Syntax error: empty ZurED query"},
        {{"--query", "-- only a comment\n\n"}, "Syntax error: empty ZurED query"},
        {{"--query", "FROM rf.x WINDOW tumbling(20ms) ACAUSAL"},
         "BLOCKED E_ACAUSAL: ACAUSAL window prohibited when real-time safety is enforced"},
        {{"--query", "FROM rf.x AGGREGATE { p: band_power(850MHz..900MHz) }"},
         "BLOCKED E0406: AGGREGATE band_power overlaps protected 824-894 MHz cellular band"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = run_cli(with_command(c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.message + "\n  Plan Steps (0 -> 0 \xC2\xB7 0 fused filters \xC2\xB7 0->0 regs): " +
                             c.message + "\n");
        EXPECT_EQ(r.err, "");
    }
    // The same query as in the table passes once the switch is given, so the refusal depends on
    // the switch and not on the query's form. Just the beginning is compared; the measured values
    // are not the subject here.
    const auto acausal = run_cli({"zured", "--allow-acausal", "--query", "FROM rf.x WINDOW tumbling(20ms) ACAUSAL"});
    EXPECT_EQ(acausal.status, 0);
    EXPECT_TRUE(acausal.out.starts_with("ZurED PASS \xC2\xB7 rf.x \xC2\xB7 2 -> 2 steps")) << acausal.out;
    EXPECT_EQ(acausal.err, "");
}

// The side file comes in addition to the report: its path is printed as given, after the report,
// and a failure to write it changes the exit status but not the report already printed.
TEST(ZuredCommand, ShaderSideFile) {
    TempDir dir;
    testsupport::RunOptions in_dir;
    in_dir.cwd = dir.path();
    // The new directory has no "out" yet, so the command has to create it. The relative path is
    // resolved against the child's working directory.
    const auto r = run_cli({"zured", "--wgsl-out", "out/k.wgsl"}, in_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDefaultReport + "  Wrote WGSL compute shader to out/k.wgsl\n");
    EXPECT_EQ(r.err, "");
    const std::string shader = read_file(dir / "out/k.wgsl");
    EXPECT_EQ(shader.size(), 1062u);
    EXPECT_TRUE(shader.ends_with("\n"));

    // No parent: no directory; an existing file is replaced.
    std::ofstream(dir / "k.wgsl") << std::string(5000, 'x');
    const auto pbr = run_cli({"zured", "--preset", "pbr_correlate", "--wgsl-out", "k.wgsl"}, in_dir);
    EXPECT_EQ(pbr.status, 0);
    // The file held 5000 bytes before; exactly 716 now shows that it was cut and not just
    // overwritten at the start.
    EXPECT_EQ(read_file(dir / "k.wgsl").size(), 716u);

    // A refused query writes its halt text, without a final line feed, and still ends with 1.
    const auto guard = run_cli(
        {"zured", "--preset", "guard_875_e0406", "--wgsl-out", (dir / "g/h/guard.wgsl").string()});
    EXPECT_EQ(guard.status, 1);
    // Two missing directory levels are created even for a refused query.
    EXPECT_EQ(read_file(dir / "g/h/guard.wgsl"), "// Compilation halted: E0406\n// " + kGuardMessage);
    EXPECT_TRUE(guard.out.ends_with("  Wrote WGSL compute shader to " + (dir / "g/h/guard.wgsl").string() + "\n"));

    // A directory in the way: the report, then the error.
    const auto blocked = run_cli({"zured", "--wgsl-out", dir.path().string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, kDefaultReport);
    EXPECT_EQ(blocked.err, "failed to write WGSL `" + dir.path().string() + "`: Is a directory\n");
}

// Follows a capture from file to sample count: the n in the report shows how many samples were
// used, and thereby which format the bytes were read as.
TEST(ZuredCommand, CaptureFiles) {
    TempDir dir;
    // The synthesized burst as a file reads exactly as the burst itself.
    const std::vector<uint8_t> burst = base::hex_text_to_bytes_lenient(
        rf::synthesize_tx_burst("gfsk", "534947514c", "cu8", 915'000'000).iq_hex);
    write_bytes(dir / "burst.cu8", burst);
    const auto same = run_cli({"zured", "--iq-file", (dir / "burst.cu8").string()});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, kDefaultReport);

    // Two bytes are one sample: the floor of 64 holds.
    write_bytes(dir / "two.cu8", {0x7f, 0x7f});
    // One sample is in the file, yet the report gives n=64. The query names no metrics, and snr_db
    // is printed all the same.
    const auto two = run_cli({"zured", "--iq-file", (dir / "two.cu8").string(), "--query", "FROM rf.x"});
    EXPECT_EQ(two.status, 0);
    EXPECT_NE(two.out.find("  snr_db = 0.00 \xC2\xB1 0.29 dB (95% CI \xC2\xB7 n=64)\n"), std::string::npos) << two.out;

    // A WAV capture with samples is read as WAV.
    std::vector<uint8_t> wav;
    // The data length is 100 frames of 4 bytes, two 16-bit channels each. It has to match the loop
    // below, which appends 100 values of 4 bytes with 0x0040 in both halves.
    rf::append_wav_header(wav, 2, 1'024'000, 4 * 100);
    for (int k = 0; k < 100; ++k) base::append_le32(wav, 0x00400040u);
    write_bytes(dir / "c.wav", wav);
    const auto wav_run = run_cli({"zured", "--iq-file", (dir / "c.wav").string()});
    EXPECT_EQ(wav_run.status, 0);
    // The count of 100 proves the WAV reading: taken as raw two-byte samples, the 400 data bytes
    // alone would give 200. It also lies above the floor of 64, which would otherwise hide the
    // real count.
    EXPECT_NE(wav_run.out.find("n=100)\n"), std::string::npos) << wav_run.out;

    // A missing file is reported before any query runs, even one that would be refused.
    const std::string missing = (dir / "missing.cu8").string();
    // The preset would print its refusal on standard output, so the empty output shows that the
    // file is read first. The shader file must not appear either.
    const auto r = run_cli(
        {"zured", "--preset", "guard_875_e0406", "--iq-file", missing, "--wgsl-out", (dir / "never.wgsl").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "failed to read `" + missing + "`: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "never.wgsl"));
    // A directory is reported as a read failure with the system's own text, like the missing file.
    const auto folder = run_cli({"zured", "--iq-file", dir.path().string()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "failed to read `" + dir.path().string() + "`: Is a directory\n");
}

// Captures from which no sample decodes are refused before any query runs.
TEST(ZuredCommand, CapturesWithoutSamples) {
    TempDir dir;
    std::vector<uint8_t> empty_wav;
    rf::append_wav_header(empty_wav, 2, 1'024'000, 0);
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // Three ways to have no sample: no bytes, half of a two-byte sample, and a WAV header that
    // announces 0 data bytes. The floor of 64 does not rescue them, unlike the file with one
    // complete sample.
    const Case kCases[] = {
        {"empty.cu8", {}},
        {"one.cu8", {0x80}},
        {"nosamples.wav", empty_wav},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        write_bytes(path, c.bytes);
        const auto r = run_cli({"zured", "--iq-file", path, "--wgsl-out", (dir / "never.wgsl").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "E_EMPTY: no IQ samples decoded from `" + path + "`\n");
        // The refusal comes before the side file is written, whereas a refused query still writes
        // its halt text.
        EXPECT_FALSE(std::filesystem::exists(dir / "never.wgsl"));
    }
    // A device is read whole, not mapped: no bytes are refused the same way.
    const auto piped = run_cli({"zured", "--iq-file", "/dev/null"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "E_EMPTY: no IQ samples decoded from `/dev/null`\n");
}

}  // namespace zured_test
}  // namespace
