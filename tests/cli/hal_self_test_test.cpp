#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/digest.hpp"
#include "hal/enclave.hpp"
#include "support/run_exe.hpp"

namespace {
namespace hal_self_test_test {

using testsupport::run_cli;
using testsupport::RunOptions;
using testsupport::TempDir;

const std::string kGoldenJson = R"({
  "ok": true,
  "vita49_packets_rx": 4,
  "wideband_fft_bins": 1024,
  "wideband_peak_bin": 608,
  "wideband_cfar_count": 239,
  "rtl_tcp_tuner_id": 5,
  "rtl_tcp_samples_rx": 1024,
  "rtl_tcp_peak_bin": 576,
  "rtl_tcp_e0406_blocked": true,
  "scpi_idn": "ZORVIKMESA,RUZA-VNA-LOOPBACK,ZM-0001,1.0.0",
  "scpi_matched_vswr_x100": 105,
  "scpi_e0406_blocked": true,
  "shunt_microjoules": 122,
  "ledger_frame_hex": "5a4d4c470101000150e400000000000090060000409c00007a000000f2db3890",
  "enclave_epoch_accepted": 2,
  "enclave_rollback_rejected": true,
  "enclave_sig_verified": true,
  "cobs_frames_rx": 3,
  "blake3_receipt": "133b9f458ff762c4b94d0bb52c7c456d0c53badbc3616c5879c5b469e73b55db",
  "summary": "HAL PASS · UDP VITA-49.2 (4 pkts -> 1024-pt peak bin 608) · rtl_tcp CU8 (1024 smp -> peak bin 576, E0406=true) · COBS (3 frames) · SCPI VSWR=1.05:1 · ZUZO 122uJ · Enclave ML-DSA-65=true"
}
)";
const std::string kGoldenSummary =
    "HAL PASS · UDP VITA-49.2 (4 pkts -> 1024-pt peak bin 608) · rtl_tcp CU8 (1024 smp -> peak bin 576, E0406=true) · "
    "COBS (3 frames) · "
    "SCPI VSWR=1.05:1 · ZUZO 122uJ · Enclave ML-DSA-65=true\n";

bool is_empty_dir(const std::filesystem::path& dir) { return std::filesystem::is_empty(dir); }

TEST(HalSelfTest, GoldenJsonTwiceAndNoFileLeft) {
    TempDir tmp;
    RunOptions options;
    options.env["TMPDIR"] = tmp.path().string();
    for (int run = 0; run < 2; ++run) {
        const auto r = run_cli({"hal-self-test", "--json"}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, kGoldenJson);
        EXPECT_TRUE(is_empty_dir(tmp.path()));
    }
}

TEST(HalSelfTest, SummaryUnlessExactlyJson) {
    TempDir tmp;
    RunOptions options;
    options.env["TMPDIR"] = tmp.path().string();
    for (const char* arg : {"", "--JSON", "--json=1", "json"}) {
        SCOPED_TRACE(arg);
        const auto r = std::string(arg).empty() ? run_cli({"hal-self-test"}, options)
                                                : run_cli({"hal-self-test", arg}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kGoldenSummary);
    }
    EXPECT_TRUE(is_empty_dir(tmp.path()));
}

// Under a file-size limit the store cannot be written: the command's error and status 1,
// never the signal, and no temporary left behind.
TEST(HalSelfTest, FileSizeLimitLeavesNothingBehind) {
    TempDir tmp;
    RunOptions options;
    options.env["TMPDIR"] = tmp.path().string();
    const auto r = testsupport::run_shell(std::string("prlimit --fsize=1000 '") + ZORVIK_EXE + "' hal-self-test",
                                          options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hal-self-test error: write tmp enclave: File too large\n");
    EXPECT_TRUE(is_empty_dir(tmp.path()));
}

// A busy machine can hold a loopback peer's thread, or the client between two messages,
// for longer than a link's reply time-out (0.5 s), or than a second: strace holds each
// thread's first accept, or first sent message, for 2 s, and every link still waits it out
// (the loopback links wait SCPI_LOOPBACK_READ_TIMEOUT and RTL_TCP_LOOPBACK_READ_TIMEOUT).
TEST(HalSelfTest, SlowLoopbackPeersStillPass) {
    ASSERT_FALSE(testsupport::find_program("strace").empty()) << "strace is missing: run scripts/install-deps.sh";
    struct Case {
        const char* name;
        std::string inject;
    };
    const Case kCases[] = {
        {"each peer accepts late", "accept4:delay_exit=2000000:when=1"},
        {"each side sends its first message late", "sendmsg:delay_enter=2000000:when=1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        RunOptions options;
        options.env["TMPDIR"] = tmp.path().string();
        const std::string syscall = c.inject.substr(0, c.inject.find(':'));
        const std::string strace = testsupport::strace_command("-o /dev/null -e trace=" + syscall +
                                                               " -e inject=" + c.inject);
        const auto r = testsupport::run_shell(strace + "'" + ZORVIK_EXE + "' hal-self-test --json", options);
        if (testsupport::ptrace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, kGoldenJson);
        EXPECT_TRUE(is_empty_dir(tmp.path()));
    }
}

// A store an earlier run with the same pid left at the store's name goes before this run
// saves anything: its floor (7) never refuses this run's bundles, and its key is gone even
// where this run's own first save then fails (under a file-size limit), which no save could
// do by replacing it.
TEST(HalSelfTest, EarlierStoreAtThePidPathIsRemovedFirst) {
    struct Case {
        const char* name;
        std::string limit;  // put before the command
        int status;
        std::string out;
        std::string err;
    };
    const Case kCases[] = {
        {"the run passes", "", 0, kGoldenJson, ""},
        {"its first save fails", "prlimit --fsize=1000 ", 1, "",
         "hal-self-test error: write tmp enclave: File too large\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        // A real store at floor 7, which would refuse every bundle.
        const std::string planted = (tmp / "planted.json").string();
        {
            const base::Blake3Digest seed = base::blake3_digest(std::string_view("planted"));
            auto enclave = hal::enclave_open_or_provision(planted, seed);
            ASSERT_TRUE(enclave) << enclave.error();
        }
        std::string text = testsupport::read_file(planted);
        text.replace(0, std::string("{\"epoch_floor\":1").size(), "{\"epoch_floor\":7");
        {
            std::FILE* f = std::fopen(planted.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        RunOptions options;
        options.env["TMPDIR"] = tmp.path().string();
        // exec keeps the shell's pid (prlimit execs the command too), so the planted file
        // sits at the command's own path.
        const auto r = testsupport::run_shell("mv \"$TMPDIR/planted.json\" \"$TMPDIR/zm-enclave-$$.json\" && exec " +
                                                  c.limit + "'" + ZORVIK_EXE + "' hal-self-test --json",
                                              options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(is_empty_dir(tmp.path()));
    }
}

}  // namespace hal_self_test_test
}  // namespace
