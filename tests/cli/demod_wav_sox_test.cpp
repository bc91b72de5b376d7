// The WAV files this system writes, read by sox and soxi (outside judges: these tests
// fail when sox is missing).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/hex.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "support/run_exe.hpp"

namespace {
namespace demod_wav_sox_test {

using testsupport::run_cli;
using testsupport::shell_output;

// soxi's channels, rate, bits and sample count, one per line.
std::string soxi_figures(const std::string& path) {
    return shell_output("soxi -c '" + path + "' && soxi -r '" + path + "' && soxi -b '" + path + "' && soxi -s '" +
                        path + "'");
}

TEST(DemodWavSox, SoxReadsTheWrittenWav) {
    testsupport::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int samples;
    };
    const Case kCases[] = {
        {{}, 960},
        {{"--mode", "usb", "--rate-hz", "8000"}, 3840},
        {{"--mode", "cw", "--rate-hz", "16000"}, 1920},
        {{"--mode", "am", "--rate-hz", "1024000"}, 30},
    };
    int k = 0;
    for (const Case& c : kCases) {
        const std::string path = (dir / ("out" + std::to_string(k++) + ".wav")).string();
        std::vector<std::string> args{"demod-wav", "--out", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        ASSERT_EQ(run_cli(args).status, 0);
        EXPECT_EQ(soxi_figures(path), "1\n8000\n16\n" + std::to_string(c.samples) + "\n");
        // sox's raw output is exactly the sample bytes after the 44-byte header.
        const std::string wav = testsupport::read_file(path);
        EXPECT_EQ(shell_output("sox '" + path + "' -t raw -"), wav.substr(44));
    }
}

TEST(DemodWavSox, SoxReadsAWavBurst) {
    testsupport::TempDir dir;
    const rf::TxBurst burst = rf::synthesize_tx_burst("qpsk", "52544c30", "wav", 433'920'000);
    ASSERT_TRUE(burst.ok);
    const std::vector<uint8_t> bytes = base::hex_text_to_bytes_lenient(burst.iq_hex);
    const std::string path = (dir / "burst.wav").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // soxi prints the rate in %g form.
    EXPECT_EQ(soxi_figures(path), "2\n1.024e+06\n16\n896\n");
    EXPECT_EQ(shell_output("sox '" + path + "' -t raw -"), std::string(bytes.begin() + 44, bytes.end()));
}

}  // namespace demod_wav_sox_test
}  // namespace
