// rtl-tcp: connects to an rtl_tcp server, tunes it, takes one block of IQ bytes and
// prints the handshake, the analysis and the flowgraph verdict. With --self-test it
// first serves a synthesised burst from its own loopback dongle and connects to that.
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "hal/rtl_tcp.hpp"
#include "net/net.hpp"
#include "rf/mission/flowgraph.hpp"
#include "base/hex.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "base/number_text.hpp"
#include "rf/checks/protected_band.hpp"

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
constexpr size_t kDongleCommandBytes = 2 * hal::RTL_TCP_COMMAND_LEN;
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

// The loopback dongle: one client, the header, its two commands (read with a time-out
// and not examined), the payload, then the connection and the listener close.
bool serve_payload(const net::TcpListener& listener, std::span<const uint8_t> payload, net::StopToken stop) {
    auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop);
    if (!stream) return false;
    if (!stream->set_timeouts(kReadTimeout)) return false;  // never a wait without its time-out
    // Each step runs whatever the one before gave: the client reports any failure as a
    // bad header or a short block.
    const auto header = hal::encode_rtl_tcp_header(hal::RtlTcpHeader{hal::RTL_TCP_MAGIC, hal::RTL_TCP_LOOPBACK_TUNER, hal::RTL_TCP_LOOPBACK_GAINS});
    (void)stream->write_all(std::span<const uint8_t>(header));
    std::array<uint8_t, kDongleCommandBytes> commands{};
    (void)stream->read_exact(commands);
    (void)stream->write_all(payload);
    return true;
}

// The client's part once the dongle (if any) runs; the status.
int run_client(const RtlTcpOptions& opt, std::string_view address, uint64_t frequency_hz) {
    // The read time-out bounds the connect too: a dongle that drops the handshake fails
    // after 3 s with "Connection timed out".
    auto stream = net::connect_tcp(address, kReadTimeout);
    if (!stream) {
        err_line("failed to connect rtl-tcp at `{}`: {}", address, stream.error());
        return 1;
    }
    if (auto set = stream->set_read_timeout(kReadTimeout); !set) {
        err_line("failed to connect rtl-tcp at `{}`: {}", address, set.error());
        return 1;
    }
    hal::RtlTcpHeaderBytes header_bytes{};
    if (auto read = stream->read_exact(header_bytes); !read) {
        err_line("rtl-tcp header read failed: {}", read.error());
        return 1;
    }
    const hal::RtlTcpHeader header = hal::parse_rtl_tcp_header(header_bytes);
    if (header.magic != hal::RTL_TCP_MAGIC) {
        err_line("invalid rtl-tcp magic: {}", hal::rtl_tcp_magic_text(header_bytes));
        return 1;
    }

    // Write errors are not this command's concern: a short block reports them.
    for (const hal::RtlTcpCommand command : {hal::RtlTcpCommand{hal::RTL_TCP_SET_CENTER_FREQ, static_cast<uint32_t>(frequency_hz)},
                                             hal::RtlTcpCommand{hal::RTL_TCP_SET_SAMPLE_RATE, opt.rate_hz}}) {
        const auto bytes = hal::encode_rtl_tcp_command(command);
        (void)stream->write_all(std::span<const uint8_t>(bytes));
    }

    std::array<uint8_t, kBlockBytes> block{};
    // A failed read is no block, reported as zero bytes received.
    const size_t received = stream->read_some(block).value_or(0);
    if (received < kMinimumBytes) {
        err_line("insufficient IQ bytes received from rtl-tcp ({} B)", received);
        return 1;
    }

    const rf::IqAnalysis analysis =
        rf::analyze_iq_buffer(std::span<const uint8_t>(block.data(), received), "cu8", opt.rate_hz, frequency_hz, true, true);
    const rf::StageFlowgraph flowgraph = rf::build_stage_flowgraph();
    out_line("RTL0 Handshake OK (tuner={}, gains={}) @ {} · recv={} B", header.tuner_type, header.gain_count, address, received);
    out_line("  {}", analysis.message);
    out_line("  Flowgraph: {}", flowgraph.verdict);
    return analysis.status == rf::CheckStatus::Pass && flowgraph.valid ? 0 : 1;
}

}  // namespace

int cmd_rtl_tcp(Args args) {
    const RtlTcpOptions opt = parse_options(args);
    const uint64_t frequency_hz = base::saturate_cast<uint64_t>(opt.freq_mhz * 1e6);
    if (rf::in_e0406_band(frequency_hz)) {
        err_line("BLOCKED E0406: {} MHz refused under 47 USC 302a(d)", base::format_decimals(opt.freq_mhz, 2));
        return 1;
    }
    // The command's field holds 32 bits: a larger frequency would tune only its low 32
    // bits, possibly inside the protected band.
    if (frequency_hz > std::numeric_limits<uint32_t>::max()) {
        err_line("frequency {} MHz does not fit the 32-bit rtl_tcp frequency field", base::format_decimals(opt.freq_mhz, 2));
        return 1;
    }
    if (!opt.self_test) return run_client(opt, opt.addr, frequency_hz);

    auto listener = net::bind_loopback_listener();
    if (!listener) {
        err_line("self-test bind failed: {}", listener.error());
        return 1;
    }
    const std::string address = listener->local_address().value_or(std::string(kDefaultAddress));
    const rf::TxBurst burst = rf::synthesize_tx_burst("gfsk", kSelfTestPayloadHex, "cu8", frequency_hz);
    auto dongle = net::PeerThread<bool>::start(
        [listener = std::move(*listener), payload = base::hex_text_to_bytes_lenient(burst.iq_hex)](net::StopToken stop) {
            return serve_payload(listener, payload, stop);
        });
    if (!dongle) {
        err_line("self-test thread start failed: {}", dongle.error());
        return 1;
    }
    // The client's connection is closed when run_client returns, before the join.
    const int status = run_client(opt, address, frequency_hz);
    // The dongle yields only whether it had a client; the client's status is the answer.
    (void)dongle->join();
    return status;
}

}  // namespace cli
