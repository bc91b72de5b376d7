// The demod-wav command: defaults, option fallbacks, capture hints from the file name,
// the WAV side file and the file errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/demod_wav.hpp"
#include "support/run_exe.hpp"

namespace {
namespace demod_wav_test {

using testsupport::run_cli;
using testsupport::TempDir;

// The size is the 44-byte header plus two bytes for each of the 960 samples: 44 + 1920 = 1964. The
// tests for --out reuse this text, because the report comes first on stdout whether or not the
// write succeeds.
const std::string kDefaultReport =
    "AFSK1200 -> 8 kHz 16-bit RIFF WAV (1964 B · 960 PCM samples · RMS 12847 · SNR 31.1 dB)\n"
    "  Decoded: AX.25 UI Frame [Bell-202 1200/2200 Hz]: ZM1AW-1>APRS,WIDE1-1:!3618.42N/12153.88W#Solar OK\n";

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // a command reads them. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The summary's RMS figure.
std::string rms_of(const std::string& out) {
    // Returns the text between "RMS " and the next space. Without that label the result is empty,
    // so a comparison fails instead of substr throwing.
    const size_t at = out.find("RMS ");
    return at == std::string::npos ? "" : out.substr(at + 4, out.find(' ', at + 4) - at - 4);
}

TEST(DemodWav, DefaultRun) {
    const auto r = run_cli({"demod-wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDefaultReport);
    EXPECT_EQ(r.err, "");
}

TEST(DemodWav, RateFallbacksAndModes) {
    struct Case {
        std::vector<std::string> args;
        std::string first_line_start;
    };
    // The sample count is inversely proportional to the rate: 3840 at 8000 and 1920 at 16000,
    // while the output stays at 8 kHz. An unusable rate gives the same 960 samples as no rate at
    // all. 4294967296 is one more than 32 unsigned bits hold, and as the last value it wins over
    // the valid 8000 before it.
    const Case kCases[] = {
        {{"--rate-hz", "abc"}, "AFSK1200 -> 8 kHz 16-bit RIFF WAV (1964 B · 960 PCM samples"},
        {{"--rate-hz", "-5"}, "AFSK1200 -> 8 kHz 16-bit RIFF WAV (1964 B · 960 PCM samples"},
        {{"--rate-hz", "8000", "--rate-hz", "4294967296"}, "AFSK1200 -> 8 kHz 16-bit RIFF WAV (1964 B · 960 PCM"},
        {{"--rate-hz", "8000"}, "AFSK1200 -> 8 kHz 16-bit RIFF WAV (7724 B · 3840 PCM samples"},
        {{"--rate-hz", "+16000"}, "AFSK1200 -> 8 kHz 16-bit RIFF WAV (3884 B · 1920 PCM samples"},
        {{"--mode", " USB", "--rate-hz"}, "USB -> 8 kHz 16-bit RIFF WAV (1964 B · 960 PCM samples"},
        {{"--mode", "cw"}, "CW -> 8 kHz"},
        {{"--mode", "am", "--mode"}, "AM -> 8 kHz"},
        {{"--mode", "--out"}, "--OUT -> 8 kHz"},  // a value option takes the next argument
        {{"stray", "--mode", "wbfm"}, "WBFM -> 8 kHz"},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> args{"demod-wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with(c.first_line_start)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // The loop compares only the start of the line; this shows that a bad rate leaves the entire
    // report as in the default run.
    EXPECT_EQ(run_cli({"demod-wav", "--rate-hz", "abc"}).out, kDefaultReport);
    EXPECT_NE(run_cli({"demod-wav", "--mode", "cw"}).out.find("  Decoded: CW 700 Hz Beat Decoded ("),
              std::string::npos);
}

TEST(DemodWav, HintFromTheFileName) {
    struct Case {
        std::string_view path;
        std::string hint;
    };
    // The hint is the text after the last dot of the final path component, with its letter case
    // kept. Trailing slashes and "/." are dropped first. A dot at the very start does not begin an
    // extension, so ".hidden" has none while "..cs8" has cs8. No extension, or one that is not
    // valid UTF-8, gives cu8, but a trailing dot gives an empty hint.
    const Case kCases[] = {
        {"capture.CS8", "CS8"},
        {"dir/capture.ci16", "ci16"},
        {"capture", "cu8"},
        {"capture.", ""},
        {".hidden", "cu8"},
        {"..", "cu8"},
        {"a/..", "cu8"},
        {"/", "cu8"},
        {"", "cu8"},
        {"a.b/capture", "cu8"},
        {"x/cap.sigmf-data/", "sigmf-data"},
        {"x/cap.cs8/.", "cs8"},
        {"..cs8", "cs8"},
        {"cap.\xff", "cu8"},
        {"cap.tar.wav", "wav"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(cli::capture_hint_for_path(c.path), c.hint);
    }
}

TEST(DemodWav, CaptureFiles) {
    TempDir dir;
    // 0x80 bytes: unsigned I' = Q' = 16, signed I' = Q' = -2048; usb gives 16 I - 4 Q.
    const std::string bytes(64, '\x80');
    // The same 64 bytes under four names, so a difference in the RMS can only come from the hint.
    for (const char* name : {"capture.CS8", "capture", "capture.", "capture.cu8"}) write_bytes(dir / name, bytes);
    auto run = [&](const std::string& name) {
        return run_cli({"demod-wav", "--mode", "usb", "--rate-hz", "8000", "--iq-file", (dir / name).string()});
    };
    const auto cs8 = run("capture.CS8");
    EXPECT_EQ(cs8.status, 0);
    // Signed: 16 * -2048 - 4 * -2048 = -24576, and the RMS of a constant signal is its magnitude.
    // Unsigned, checked below: 16 * 16 - 4 * 16 = 192.
    EXPECT_EQ(rms_of(cs8.out), "24576");
    // The 64 bytes are 32 I/Q pairs and give 32 samples, so the WAV has 44 + 64 = 108 bytes. The
    // cut is at 44 bytes, not characters, since the middle dot takes two.
    EXPECT_EQ(cs8.out.substr(0, 44), "USB -> 8 kHz 16-bit RIFF WAV (108 B · 32 PC");
    // A missing and an empty extension must both read as unsigned, like .cu8.
    for (const char* name : {"capture", "capture.", "capture.cu8"}) EXPECT_EQ(rms_of(run(name).out), "192") << name;

    // A 10-byte file: refused, never replaced by the mode's test capture.
    write_bytes(dir / "short.cu8", std::string(10, '\x7f'));
    const auto short_run = run_cli({"demod-wav", "--iq-file", (dir / "short.cu8").string()});
    EXPECT_EQ(short_run.status, 1);
    EXPECT_EQ(short_run.out, "");
    EXPECT_EQ(short_run.err, "E_EMPTY: capture `" + (dir / "short.cu8").string() +
                                 "` holds 10 B, fewer than the 32 B a capture needs\n");
}

TEST(DemodWav, WritesTheWavFile) {
    TempDir dir;
    // Neither directory exists yet, so the command has to create the parents itself.
    const auto path = dir / "deep" / "dir" / "a.wav";
    const auto r = run_cli({"demod-wav", "--out", path.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDefaultReport + "  Wrote 1964 B RIFF WAV to " + path.string() + "\n");
    EXPECT_EQ(r.err, "");
    const std::string wav = testsupport::read_file(path);
    ASSERT_EQ(wav.size(), 1964u);
    // The RIFF size field leaves out its own first 8 bytes: 1964 - 8 = 1956 = 0x07a4, low byte
    // first. The explicit length 12 is needed because the literal contains zero bytes, where the
    // string would otherwise end.
    EXPECT_EQ(wav.substr(0, 12), std::string("RIFF\xa4\x07\0\0WAVE", 12));
    // An existing file is replaced.
    write_bytes(dir / "old.wav", std::string(5000, 'x'));
    EXPECT_EQ(run_cli({"demod-wav", "--out", (dir / "old.wav").string(), "--rate-hz", "16000"}).status, 0);
    // The new file has 3884 bytes, fewer than the 5000 it replaces, so leftover old content would
    // show in the size.
    EXPECT_EQ(std::filesystem::file_size(dir / "old.wav"), 44u + 2 * 1920);
}

TEST(DemodWav, FileErrors) {
    TempDir dir;
    write_bytes(dir / "plain", "x");
    // The parent is a file: the write fails after both report lines.
    const std::string blocked = (dir / "plain" / "a.wav").string();
    const auto w = run_cli({"demod-wav", "--out", blocked});
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, kDefaultReport);
    EXPECT_EQ(w.err, "failed to write `" + blocked + "`: Not a directory\n");
    // A directory as the output path.
    const auto d = run_cli({"demod-wav", "--out", dir.path().string()});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, kDefaultReport);
    EXPECT_EQ(d.err, "failed to write `" + dir.path().string() + "`: Is a directory\n");
    // A missing capture: only the read error, nothing written.
    const std::string missing = (dir / "missing.cu8").string();
    // Both paths are given to show the order of work: the capture is read first, and a failed read
    // ends the run before the report or the output file.
    const auto m = run_cli({"demod-wav", "--iq-file", missing, "--out", (dir / "never.wav").string()});
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.out, "");
    EXPECT_EQ(m.err, "failed to read `" + missing + "`: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "never.wav"));
    // A directory as the capture.
    const auto r = run_cli({"demod-wav", "--iq-file", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to read `" + dir.path().string() + "`: Is a directory\n");
}

TEST(DemodWav, UsageLineOmitsTheRateOption) {
    const auto r = run_cli({"--help"});
    // The newline straight after the --out part is what proves that no further option is listed,
    // although the command accepts --rate-hz.
    EXPECT_NE(r.out.find("zorvik-wave demod-wav [--mode nbfm|wbfm|am|usb|lsb|cw|afsk1200] [--iq-file <in.cu8>] "
                         "[--out <out.wav>]\n"),
              std::string::npos);
}

}  // namespace demod_wav_test
}  // namespace
