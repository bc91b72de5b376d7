#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "hal/rtl_tcp.hpp"
#include "net/net.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "rf/mission/flowgraph.hpp"
#include "support/run_exe.hpp"
#include "support/scripted_server.hpp"

namespace {
namespace rtl_tcp_test {

using Bytes = std::vector<uint8_t>;
using testsupport::run_cli;
using testsupport::start_scripted_server;

const Bytes kHeader = {0x52, 0x54, 0x4C, 0x30, 0, 0, 0, 5, 0, 0, 0, 0x1D};

Bytes with_block(Bytes script, size_t block_bytes) {
    const Bytes tone = hal::rtl_tcp_loopback_tone(1024, 64);
    script.insert(script.end(), tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(block_bytes));
    return script;
}

// The two commands the client sends: centre frequency, then sample rate.
Bytes commands(uint32_t hz, uint32_t rate) {
    Bytes out;
    for (const auto& c : {hal::encode_rtl_tcp_command({1, hz}), hal::encode_rtl_tcp_command({2, rate})})
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

std::string lines(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& p : parts) text += p + "\n";
    return text;
}

TEST(RtlTcpCommand, SelfTestStreamsTheBurstAndAnalysesIt) {
    const auto r = run_cli({"rtl-tcp", "--self-test"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const rf::TxBurst burst = rf::synthesize_tx_burst("gfsk", "52544c30", "cu8", 915'000'000);
    const Bytes payload = base::hex_text_to_bytes_lenient(burst.iq_hex);
    ASSERT_EQ(payload.size(), 1792u);
    const auto analysis = rf::analyze_iq_buffer(payload, "cu8", 1'024'000, 915'000'000, true, true);
    ASSERT_EQ(rf::check_status_text(analysis.status), "PASS");
    // The first line names the dongle's address: 127.0.0.1 and the port the system chose.
    constexpr std::string_view kHead = "RTL0 Handshake OK (tuner=5, gains=29) @ 127.0.0.1:";
    constexpr std::string_view kTail = " · recv=1792 B\n";
    const size_t first_break = r.out.find('\n') + 1;
    const std::string first = r.out.substr(0, first_break);
    ASSERT_TRUE(first.starts_with(kHead) && first.ends_with(kTail)) << r.out;
    const std::string port = first.substr(kHead.size(), first.size() - kHead.size() - kTail.size());
    EXPECT_TRUE(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) << port;
    EXPECT_EQ(r.out.substr(first_break),
              lines({"  " + analysis.message, "  Flowgraph: " + rf::build_stage_flowgraph().verdict}));
}

// Refused before anything is connected or started.
TEST(RtlTcpCommand, RefusedFrequencies) {
    struct Case {
        const char* mhz;
        std::string err;
    };
    const Case kCases[] = {
        {"868", "BLOCKED E0406: 868.00 MHz refused under 47 USC 302a(d)\n"},
        {"824", "BLOCKED E0406: 824.00 MHz refused under 47 USC 302a(d)\n"},
        {"894", "BLOCKED E0406: 894.00 MHz refused under 47 USC 302a(d)\n"},
        // Beyond the 32-bit field: 5162.967296 MHz would tune 868 MHz.
        {"5162.967296", "frequency 5162.97 MHz does not fit the 32-bit rtl_tcp frequency field\n"},
        {"inf", "frequency inf MHz does not fit the 32-bit rtl_tcp frequency field\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mhz);
        for (const bool self_test : {false, true}) {
            auto server = start_scripted_server(with_block(kHeader, 2048));
            std::vector<std::string> args = {"rtl-tcp", "--addr", server.address, "--freq-mhz", c.mhz};
            if (self_test) args.push_back("--self-test");
            const auto r = run_cli(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(server.received(), std::nullopt);  // nobody connected
        }
    }
}

// What reaches the server: the tuned frequency and the rate, as parsed.
TEST(RtlTcpCommand, OptionsOnTheWire) {
    struct Case {
        std::vector<std::string> options;
        uint32_t hz;
        uint32_t rate;
    };
    const Case kCases[] = {
        {{}, 915'000'000, 1'024'000},
        {{"--freq-mhz", "823.999999"}, 823'999'999, 1'024'000},
        {{"--freq-mhz", "894.000001"}, 894'000'001, 1'024'000},
        {{"--freq-mhz", "abc"}, 915'000'000, 1'024'000},                    // not a number: the default
        {{"--freq-mhz", "-5"}, 0, 1'024'000},                               // saturates at 0
        {{"--rate-hz", "0"}, 915'000'000, 0},                               // sent as 0
        {{"--rate-hz", "+2048000", "--freq-mhz"}, 915'000'000, 2'048'000},  // a last value option is ignored
        {{"--rate-hz", "4294967296"}, 915'000'000, 1'024'000},              // beyond 32 bits: the default
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        auto server = start_scripted_server(with_block(kHeader, 2048));
        std::vector<std::string> args = {"rtl-tcp", "--addr", server.address};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("RTL0 Handshake OK (tuner=5, gains=29) @ " + server.address + " · recv=2048 B\n"))
            << r.out;
        const auto received = server.received();
        ASSERT_TRUE(received);
        // The double nearest 823.999999 times 1e6 may fall just short: truncation keeps
        // it outside the band either way.
        ASSERT_EQ(received->size(), 10u);
        const Bytes& wire = *received;
        const uint32_t hz = uint32_t{wire[1]} << 24 | uint32_t{wire[2]} << 16 | uint32_t{wire[3]} << 8 |
                            wire[4];  // big-endian
        EXPECT_TRUE(hz == c.hz || hz + 1 == c.hz) << hz;
        EXPECT_EQ(*received, commands(hz, c.rate));
    }
}

TEST(RtlTcpCommand, BadServers) {
    struct Case {
        const char* name;
        Bytes script;
        bool hang_up;
        std::string err;
    };
    const Case kCases[] = {
        {"HTTP",
         {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2', '0', '0'},
         false,
         "invalid rtl-tcp magic: [72, 84, 84, 80]\n"},
        {"11 bytes", Bytes(kHeader.begin(), kHeader.end() - 1), true,
         "rtl-tcp header read failed: unexpected end of stream\n"},
        {"header and 100 bytes", with_block(kHeader, 100), false,
         "insufficient IQ bytes received from rtl-tcp (100 B)\n"},
        {"header and 511 bytes", with_block(kHeader, 511), false,
         "insufficient IQ bytes received from rtl-tcp (511 B)\n"},
        {"header only", kHeader, true, "insufficient IQ bytes received from rtl-tcp (0 B)\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto server = start_scripted_server(c.script, c.hang_up);
        const auto r = run_cli({"rtl-tcp", "--addr", server.address});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        (void)server.received();
    }
}

TEST(RtlTcpCommand, AtLeast512BytesMakeABlock) {
    auto server = start_scripted_server(with_block(kHeader, 512));
    const auto r = run_cli({"rtl-tcp", "--addr", server.address});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("RTL0 Handshake OK (tuner=5, gains=29) @ " + server.address + " · recv=512 B\n"))
        << r.out;
    (void)server.received();
}

TEST(RtlTcpCommand, ConnectErrors) {
    std::string address;
    {
        auto listener = net::bind_loopback_listener();
        address = *listener->local_address();
    }  // closed: the port refuses
    auto r = run_cli({"rtl-tcp", "--addr", address});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to connect rtl-tcp at `" + address + "`: Connection refused\n");
    r = run_cli({"rtl-tcp", "--addr", "no-port-here"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to connect rtl-tcp at `no-port-here`: invalid socket address\n");
}

// A dongle whose accept queue is full drops the SYNs: the client gives up after its 3 s
// time-out. `timeout` keeps this test bounded should the connect ever wait unbounded.
TEST(RtlTcpCommand, ConnectToADeafListenerTimesOut) {
    const auto deaf = testsupport::start_deaf_listener();
    ASSERT_FALSE(deaf.address.empty());
    const auto start = std::chrono::steady_clock::now();
    const auto r = testsupport::run_shell(std::string("timeout 10 '") + ZORVIK_EXE + "' rtl-tcp --addr " +
                                          deaf.address);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to connect rtl-tcp at `" + deaf.address + "`: Connection timed out\n");
    EXPECT_EQ(r.out, "");
    EXPECT_LT(took, std::chrono::seconds(8));
}

// A closed standard descriptor is held by /dev/null from the start, so the connection
// never takes it: the report and the errors never go into the socket, and a report that
// cannot be written ends as on any failed standard output.
TEST(RtlTcpCommand, ClosedStandardStreamsNeverReachThePeer) {
    const Bytes http = {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2', '0', '0'};
    struct Case {
        const char* name;
        const char* redirect;
        Bytes script;
        std::string err;
        Bytes received;
    };
    const Case kCases[] = {
        {"a report", ">&-", with_block(kHeader, 2048), "failed to write standard output: Bad file descriptor\n",
         commands(915'000'000, 1'024'000)},
        {"all closed", "<&- >&- 2>&-", with_block(kHeader, 2048), "", commands(915'000'000, 1'024'000)},
        {"an error after the close", "2>&-", http, "", {}},  // the magic error goes nowhere
        // The short block is reported while the connection is still open: the peer gets
        // the two commands and nothing else.
        {"an error while connected", "2>&-", with_block(kHeader, 100), "", commands(915'000'000, 1'024'000)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto server = start_scripted_server(c.script);
        const auto r = testsupport::run_shell(std::string("'") + ZORVIK_EXE + "' rtl-tcp --addr " + server.address +
                                              " " + c.redirect);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        const auto received = server.received();
        ASSERT_TRUE(received);
        EXPECT_EQ(*received, c.received);
    }
}

TEST(RtlTcpCommand, SelfTestIgnoresTheAddress) {
    const auto r = run_cli({"rtl-tcp", "--addr", "192.0.2.1:1", "--self-test", "--rate-hz", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("RTL0 Handshake OK (tuner=5, gains=29) @ 127.0.0.1:")) << r.out;
    EXPECT_NE(r.out.find("@ 8 kS/s"), std::string::npos) << r.out;  // a rate of 0 is raised to 8000
}

}  // namespace rtl_tcp_test
}  // namespace
