// The modem command: options, the two report lines and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_exe.hpp"

namespace {
namespace modem_test {

using testsupport::run_cli;

const std::string kQpskLine =
    "Blind qpsk Costas+Gardner · Lock=true · CRC-16=true · EVM=2.41% · MER=32.3 dB · ZMB1SYNC\n";
const std::string kBpskLine =
    "Blind bpsk Costas+Gardner · Lock=true · CRC-16=true · EVM=10.09% · MER=19.9 dB · ZMB1SYNC\n";

std::string coding_line(int sf) {
    return "Polar(128,64) flips=2 (17q EXACT=true) · GF(256) Fountain(24,16) drop=6 EXACT=true · LoRa SF" +
           std::to_string(sf) + " 8/8\n";
}

TEST(ModemCommand, OptionsAndLines) {
    struct Case {
        std::vector<std::string> args;
        std::string receiver;
        int sf;
    };
    const Case kCases[] = {
        {{}, kQpskLine, 7},
        {{"--mod", "bpsk"}, kBpskLine, 7},
        {{"--mod", "BPSK"}, kBpskLine, 7},    // compared without ASCII case
        {{"--mod", " bpsk "}, kBpskLine, 7},  // trimmed
        {{"--mod", "8psk"}, kQpskLine, 7},    // anything else is qpsk
        {{"--mod", "QPSK"}, kQpskLine, 7},    // printed in lower case
        {{"--mod", "bpsk", "--mod", "x"}, kQpskLine, 7},
        {{"--mod"}, kQpskLine, 7},  // a value option in the last place is ignored
        {{"--mod", "bpsk", "--mod"}, kBpskLine, 7},
        {{"--sf", "6"}, kQpskLine, 6},
        {{"--sf", "8"}, kQpskLine, 8},
        {{"--sf", "+8"}, kQpskLine, 8},
        {{"--sf", "9"}, kQpskLine, 8},  // limited to 6..8
        {{"--sf", "255"}, kQpskLine, 8},
        {{"--sf", "0"}, kQpskLine, 6},
        {{"--sf", "300"}, kQpskLine, 7},  // not an 8-bit number: the value in force stays
        {{"--sf", "x"}, kQpskLine, 7},
        {{"--sf", "-6"}, kQpskLine, 7},
        {{"--sf", "8", "--sf", "x"}, kQpskLine, 8},  // keeps the earlier value, not the default
        {{"--sf", "6", "--sf", "300"}, kQpskLine, 6},
        {{"--sf", "9", "--sf", "x"}, kQpskLine, 8},  // limited after scanning
        {{"--sf", "6", "--sf"}, kQpskLine, 6},
        {{"--verbose", "--sf", "6", "extra"}, kQpskLine, 6},  // unknown arguments are ignored
        {{"--sf", "--mod", "bpsk"}, kQpskLine, 7},            // "--mod" is taken as the value of --sf
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"modem"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.receiver + coding_line(c.sf));
        EXPECT_EQ(r.err, "");
    }
}

TEST(ModemCommand, EveryModulationAndSpreadingFactorDecodes) {
    for (const char* mod : {"bpsk", "qpsk"}) {
        for (int sf = 6; sf <= 8; ++sf) {
            SCOPED_TRACE(std::string(mod) + " SF" + std::to_string(sf));
            const auto r = run_cli({"modem", "--mod", mod, "--sf", std::to_string(sf)});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, (std::string(mod) == "bpsk" ? kBpskLine : kQpskLine) + coding_line(sf));
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(ModemCommand, RepeatedRunsPrintTheSameBytes) {
    const auto first = run_cli({"modem", "--mod", "bpsk"});
    const auto second = run_cli({"modem", "--mod", "bpsk"});
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first.status, second.status);
}

TEST(ModemCommand, ClosedOutputEndsWithAnError) {
    testsupport::RunOptions options;
    options.stdout_path = "/dev/full";
    const auto r = run_cli({"modem"}, options);
    EXPECT_NE(r.status, 0);
}

}  // namespace modem_test
}  // namespace
