// rtl-tcp: connects to an rtl_tcp server, tunes it, takes one block of IQ bytes and
// prints the handshake, the analysis and the flowgraph verdict. With --self-test it
// first serves a synthesised burst from its own loopback dongle and connects to that.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.hpp"
#include "base/number_text.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "hal/rtl_tcp.hpp"
#include "hal/tune_guard.hpp"
#include "net/net.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "rf/mission/flowgraph.hpp"

namespace cli {
namespace {

constexpr std::string_view kDefaultAddress = "127.0.0.1:1234";
constexpr double kDefaultFreqMhz = 915.0;
constexpr uint32_t kDefaultRateHz = 1'024'000;
constexpr std::chrono::milliseconds kReadTimeout{3000};
// One receive of at most this many bytes; fewer than the minimum is no block.
constexpr size_t kBlockBytes = 2048;
constexpr size_t kMinimumBytes = 512;
// The dongle's two commands: centre frequency and sample rate.
constexpr size_t kDongleCommands = 2;
// "RTL0" as the burst's payload.
constexpr std::string_view kSelfTestPayloadHex = "52544c30";

struct RtlTcpOptions {
    std::string_view addr = kDefaultAddress;
    double freq_mhz = kDefaultFreqMhz;
    uint32_t rate_hz = kDefaultRateHz;
    bool self_test = false;
};

RtlTcpOptions parse_options(Args args) {
    RtlTcpOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--addr")) {
            opt.addr = *v;
        } else if (const auto f = scan.value("--freq-mhz")) {
            opt.freq_mhz = decimal_or(*f, kDefaultFreqMhz);
        } else if (const auto r = scan.value("--rate-hz")) {
            opt.rate_hz = unsigned_or<uint32_t>(*r, kDefaultRateHz);
        } else if (scan.flag("--self-test")) {
            opt.self_test = true;
        }
    }
    return opt;
}

// The client's part once the dongle (if any) runs; the status.
int run_client(const RtlTcpOptions& opt, std::string_view address, uint64_t frequency_hz) {
    // The client's 3 s time-out bounds the connect too: a dongle that drops the handshake
    // fails with "Connection timed out".
    const hal::RtlTcpConnectWords words{fmt::format("failed to connect rtl-tcp at `{}`: ", address),
                                        "rtl-tcp header read failed: ", "invalid rtl-tcp magic: "};
    auto client = hal::rtl_tcp_connect(address, words);
    if (!client) {
        err_line("{}", client.error());
        return 1;
    }

    // Write errors are not this command's concern: a short block reports them. The tune
    // guard has already passed before anything was connected, so the setter's only
    // possible failure here is a write error.
    (void)hal::rtl_tcp_set_center_freq(*client, frequency_hz);
    (void)hal::rtl_tcp_send_command(*client, hal::RTL_TCP_SET_SAMPLE_RATE, opt.rate_hz);

    // One receive, as much as has arrived; a failed one is no block, reported as zero
    // bytes received.
    std::array<uint8_t, kBlockBytes> block{};
    const size_t received = hal::rtl_tcp_receive(*client, block).value_or(0);
    if (received < kMinimumBytes) {
        err_line("insufficient IQ bytes received from rtl-tcp ({} B)", received);
        return 1;
    }

    const rf::IqAnalysis analysis = rf::analyze_iq_buffer(std::span<const uint8_t>(block.data(), received), "cu8",
                                                          opt.rate_hz, frequency_hz, true, true);
    const rf::StageFlowgraph flowgraph = rf::build_stage_flowgraph();
    out_line("RTL0 Handshake OK (tuner={}, gains={}) @ {} · recv={} B", client->header.tuner_type,
             client->header.gain_count, address, received);
    out_line("  {}", analysis.message);
    out_line("  Flowgraph: {}", flowgraph.verdict);
    return analysis.status == rf::CheckStatus::Pass && flowgraph.valid ? 0 : 1;
}

}  // namespace

int cmd_rtl_tcp(Args args) {
    const RtlTcpOptions opt = parse_options(args);
    const uint64_t frequency_hz = base::saturate_cast<uint64_t>(opt.freq_mhz * 1e6);
    // The client's own guard, asked before anything is bound or connected: a refused
    // tune never reaches a server.
    if (const auto refusal = hal::tune_refusal(frequency_hz, hal::RTL_TCP_FREQUENCY_FIELD_MAX_HZ)) {
        const std::string mhz = base::format_decimals(opt.freq_mhz, 2);
        if (*refusal == hal::TuneRefusal::ProtectedBand)
            err_line("BLOCKED E0406: {} MHz refused under 47 USC 302a(d)", mhz);
        else err_line("frequency {} MHz does not fit the 32-bit rtl_tcp frequency field", mhz);
        return 1;
    }
    if (!opt.self_test) return run_client(opt, opt.addr, frequency_hz);

    auto listener = net::bind_loopback_listener();
    if (!listener) {
        err_line("self-test bind failed: {}", listener.error());
        return 1;
    }
    const rf::TxBurst burst = rf::synthesize_tx_burst("gfsk", kSelfTestPayloadHex, "cu8", frequency_hz);
    // The dongle takes the client's two commands as they come, whatever they are, and
    // streams the burst.
    hal::RtlTcpDongleScript script{.commands = kDongleCommands,
                                   .count_gain_mode = true,
                                   .read_timeout = kReadTimeout,
                                   .payload = base::hex_text_to_bytes_lenient(burst.iq_hex)};
    // A listener whose address cannot be read is a failed bind: the client dials only its
    // own dongle, never a default address where some other server may be listening.
    const hal::LoopbackStartWords words{"self-test bind failed: ", "self-test thread start failed: "};
    auto dongle = hal::rtl_tcp_dongle_start(std::move(*listener), std::move(script), words);
    if (!dongle) {
        err_line("{}", dongle.error());
        return 1;
    }
    // The client's connection is closed when run_client returns, before the join.
    const int status = run_client(opt, dongle->address, frequency_hz);
    // The dongle yields only whether it had a client; the client's status is the answer.
    (void)dongle->peer.join();
    return status;
}

}  // namespace cli
