// Input files no command may be undone by: endless streams, files over the input cap,
// captures that shrink while they are read, short demod captures, exhausted memory. Each
// command has one table; every row runs the built executable through the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/run_exe.hpp"

namespace {
namespace hostile_inputs_test {

using testsupport::kExe;
using testsupport::run_cli;
using testsupport::run_shell;
using testsupport::TempDir;

#if defined(ZORVIK_SANITIZED)
// The address sanitizer reserves terabytes of shadow memory: no address-space limit fits.
constexpr bool kAddressLimitsWork = false;
#else
constexpr bool kAddressLimitsWork = true;
#endif

std::string too_large(const std::string& path) {
    return "failed to read `" + path + "`: input larger than 1073741824 bytes\n";
}

// A file of `size` bytes, sparse: it costs no disk.
std::string sparse_file(const TempDir& dir, const std::string& name, uint64_t size) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary).put('\0');
    std::filesystem::resize_file(path, size);
    return path.string();
}

struct Row {
    std::string name;
    std::string shell;  // "{}" stands for the executable and the command with its file option
    int status;
    std::string out;  // "*" when any output is accepted, checked against `same_as`
    std::string err;
    std::vector<std::string> same_as;  // arguments whose run must print the same
};

void run_rows(const std::string& command, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(command + ": " + row.name);
        std::string line = row.shell;
        line.replace(line.find("{}"), 2, kExe + " " + command);
        const auto r = run_shell(line);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
        if (row.same_as.empty()) {
            EXPECT_EQ(r.out, row.out);
        } else {
            const auto same = run_cli(row.same_as);
            EXPECT_EQ(same.status, row.status);
            EXPECT_EQ(r.out, same.out);
            EXPECT_FALSE(r.out.empty());
        }
    }
}

// The rows every command shares: /dev/zero (under an address-space limit that 1 GiB fits,
// so the cap, not exhausted memory, ends it) and an endless pipe. The pipe repeats one
// Touchstone row with a long comment: lines of about 1 KiB reach the cap as surely as
// two-byte ones, without the half a billion lines that cost the sanitizer build a minute.
std::vector<Row> endless_rows() {
    const std::string limit = kAddressLimitsWork ? "prlimit --as=1610612736 " : "";
    const std::string line = "915 -14.6 84 19.8 -90 -39.2 74 -17.5 76 !" + std::string(960, '-');
    return {
        {"/dev/zero", limit + "{} /dev/zero", 1, "", too_large("/dev/zero"), {}},
        {"endless pipe", "yes '" + line + "' | {} /dev/stdin", 1, "", too_large("/dev/stdin"), {}},
    };
}

TEST(HostileInputs, Pcap) {
    TempDir dir;
    const std::string big = sparse_file(dir, "big.pcap", uint64_t{2} << 30);
    std::vector<Row> rows = endless_rows();
    // Over the cap but needing only its header: the byte count is the file's size.
    rows.push_back({"2 GiB sparse file",
                    "{} " + big,
                    1,
                    "Unknown: dissected 0 frames (2147483648 B) \xC2\xB7 0 us airtime \xC2\xB7 0 uJ TX energy\n",
                    "",
                    {}});
    run_rows("pcap --file", rows);
}

TEST(HostileInputs, MatchS2p) {
    TempDir dir;
    const std::string big = sparse_file(dir, "big.s2p", uint64_t{2} << 30);
    const std::string at_cap = sparse_file(dir, "cap.s2p", (uint64_t{1} << 30) + 1);
    std::vector<Row> rows = endless_rows();
    // The whole text is needed: any file over the cap is refused before it is read.
    rows.push_back({"2 GiB sparse file", "{} " + big, 1, "", too_large(big), {}});
    rows.push_back({"one byte over the cap", "{} " + at_cap, 1, "", too_large(at_cap), {}});
    // Memory follows the report, not the input: one line of zero bytes as long as the cap
    // allows, read under an address-space limit a quarter of its size.
    if (kAddressLimitsWork)
        rows.push_back(
            {"/dev/zero under 256 MiB", "prlimit --as=268435456 {} /dev/zero", 1, "", too_large("/dev/zero"), {}});
    run_rows("match-s2p --file", rows);
}

TEST(HostileInputs, DemodWav) {
    TempDir dir;
    const std::string big = sparse_file(dir, "big.cu8", uint64_t{2} << 30);
    const std::string head = sparse_file(dir, "head.cu8", 65536);
    const std::string empty = sparse_file(dir, "empty.cu8", 0);
    const std::string b31 = sparse_file(dir, "b31.cu8", 31);
    const std::string b32 = sparse_file(dir, "b32.cu8", 32);
    const auto e_empty = [](const std::string& path, int n) {
        return "E_EMPTY: capture `" + path + "` holds " + std::to_string(n) +
               " B, fewer than the 32 B a capture needs\n";
    };
    const std::string wav = (dir / "never.wav").string();
    std::vector<Row> rows = endless_rows();
    // Over the cap, but only the first samples are read: as the file's first 64 KiB.
    rows.push_back({"2 GiB sparse file", "{} " + big, 0, "*", "", {"demod-wav", "--iq-file", head}});
    // Fewer than 32 B: refused, no WAV, never the test capture in the file's place.
    rows.push_back({"/dev/null", "{} /dev/null --out " + wav, 1, "", e_empty("/dev/null", 0), {}});
    rows.push_back({"empty file", "{} " + empty + " --out " + wav, 1, "", e_empty(empty, 0), {}});
    rows.push_back({"31 B", "{} " + b31 + " --out " + wav, 1, "", e_empty(b31, 31), {}});
    rows.push_back(
        {"31 B through a pipe", "head -c 31 /dev/zero | {} /dev/stdin", 1, "", e_empty("/dev/stdin", 31), {}});
    rows.push_back({"32 B: read", "{} " + b32, 0, "*", "", {"demod-wav", "--iq-file", b32}});
    run_rows("demod-wav --iq-file", rows);
    EXPECT_FALSE(std::filesystem::exists(wav));
}

TEST(HostileInputs, Zured) {
    TempDir dir;
    const std::string big = sparse_file(dir, "big.cu8", uint64_t{2} << 30);
    const std::string head = sparse_file(dir, "head.cu8", 65536);
    std::vector<Row> rows = endless_rows();
    rows.push_back({"2 GiB sparse file", "{} " + big, 0, "*", "", {"zured", "--iq-file", head}});
    // Through a pipe: as the same bytes from a file.
    rows.push_back({"pipe", "cat " + head + " | {} /dev/stdin", 0, "*", "", {"zured", "--iq-file", head}});
    run_rows("zured --iq-file", rows);
}

// A writer empties and refills the capture while zured reads it: every run reports on the
// bytes it read, or refuses them, and none dies of a signal (nothing is mapped).
TEST(HostileInputs, ZuredCaptureShrinkingMidRun) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 13 + k / 7);
    std::ofstream(dir / "src.cu8", std::ios::binary) << bytes;
    const std::string capture = (dir / "race.cu8").string();
    std::ofstream(capture, std::ios::binary) << bytes;
    testsupport::BackgroundProcess writer(
        {"/bin/sh", "-c",
         "while :; do : > '" + capture + "'; cat '" + (dir / "src.cu8").string() + "' > '" + capture + "'; done"});
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        const auto r = run_cli({"zured", "--iq-file", capture});
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
        if (r.status == 1) {
            EXPECT_EQ(r.err, "E_EMPTY: no IQ samples decoded from `" + capture + "`\n");
        }
    }
    writer.stop();
}

// Exhausted memory ends with one line and status 1, never an abort. No input makes a
// command hold memory in proportion to it, so a data limit does it: 768 KiB hold what the
// program needs to start (about 300 KiB) but not the 1 MiB window that match-s2p reads a
// stream through.
TEST(HostileInputs, OutOfMemory) {
    if (!kAddressLimitsWork) GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
    const auto r = run_shell("prlimit --data=786432 " + kExe + " match-s2p --file /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "out of memory\n");
}

}  // namespace hostile_inputs_test
}  // namespace
