#include "hal/rtl_tcp.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rf/dsp/numerics.hpp"

namespace hal {
namespace {

uint32_t load_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void store_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// An unsigned 8-bit sample with 128 as zero, widened to the ring's 16-bit scale.
int16_t widen_cu8(uint8_t b) { return static_cast<int16_t>((int32_t{b} - 128) * 128); }

// One tone component as a byte: 96 counts of amplitude around 128.
uint8_t tone_byte(int64_t q14) { return static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(-128, (q14 * 96) >> 14) + 128)); }

}  // namespace

RtlTcpHeaderBytes encode_rtl_tcp_header(const RtlTcpHeader& header) {
    RtlTcpHeaderBytes bytes{};
    store_be32(bytes.data(), header.magic);
    store_be32(bytes.data() + 4, header.tuner_type);
    store_be32(bytes.data() + 8, header.gain_count);
    return bytes;
}

RtlTcpHeader parse_rtl_tcp_header(std::span<const uint8_t, RTL_TCP_HEADER_LEN> bytes) {
    return RtlTcpHeader{load_be32(bytes.data()), load_be32(bytes.data() + 4), load_be32(bytes.data() + 8)};
}

std::string rtl_tcp_magic_text(std::span<const uint8_t, RTL_TCP_HEADER_LEN> bytes) {
    return fmt::format("[{}]", fmt::join(bytes.first<4>(), ", "));
}

RtlTcpCommandBytes encode_rtl_tcp_command(const RtlTcpCommand& command) {
    RtlTcpCommandBytes bytes{};
    bytes[0] = command.opcode;
    store_be32(bytes.data() + 1, command.parameter);
    return bytes;
}

base::Expected<RtlTcpClient> rtl_tcp_connect(std::string_view address, const RtlTcpConnectWords& words) {
    std::string error;
    auto stream = net::connect_tcp(address, error);
    if (!stream) return base::Expected<RtlTcpClient>::failure(words.connect + error);
    (void)stream->set_read_timeout(RTL_TCP_CLIENT_TIMEOUT);
    (void)stream->set_write_timeout(RTL_TCP_CLIENT_TIMEOUT);
    RtlTcpHeaderBytes bytes{};
    if (!stream->read_exact(bytes, error)) return base::Expected<RtlTcpClient>::failure(words.header_read + error);
    const RtlTcpHeader header = parse_rtl_tcp_header(bytes);
    if (header.magic != RTL_TCP_MAGIC) return base::Expected<RtlTcpClient>::failure(words.magic + rtl_tcp_magic_text(bytes));
    return RtlTcpClient{std::move(*stream), header};
}

std::optional<std::string> rtl_tcp_send_command(RtlTcpClient& client, uint8_t opcode, uint32_t parameter) {
    const RtlTcpCommandBytes bytes = encode_rtl_tcp_command(RtlTcpCommand{opcode, parameter});
    const std::string error = client.stream.write_all(std::span<const uint8_t>(bytes));
    if (!error.empty()) return fmt::format("rtl_tcp write cmd 0x{:02x}: {}", opcode, error);
    return std::nullopt;
}

std::optional<std::string> rtl_tcp_set_center_freq(RtlTcpClient& client, uint64_t frequency_hz) {
    if (rf::in_e0406_band(frequency_hz))
        return fmt::format("E0406: hardware tune {} Hz blocked in protected 824-894 MHz cellular band", frequency_hz);
    // The field holds 32 bits: a larger frequency would tune its low 32 bits instead,
    // possibly inside the protected band.
    if (frequency_hz > std::numeric_limits<uint32_t>::max())
        return fmt::format("rtl_tcp tune {} Hz does not fit the 32-bit frequency field", frequency_hz);
    return rtl_tcp_send_command(client, RTL_TCP_SET_CENTER_FREQ, static_cast<uint32_t>(frequency_hz));
}

std::optional<std::string> rtl_tcp_set_manual_gain(RtlTcpClient& client) {
    if (auto error = rtl_tcp_send_command(client, RTL_TCP_SET_GAIN_MODE, 1)) return error;
    return rtl_tcp_send_command(client, RTL_TCP_SET_TUNER_GAIN, RTL_TCP_MANUAL_GAIN_DB_X10);
}

base::Expected<uint64_t> rtl_tcp_read_iq_block(RtlTcpClient& client, IqRing& ring) {
    std::array<uint8_t, 2 * RTL_TCP_BLOCK_SAMPLES> block{};
    std::string error;
    // The whole block first: a short block leaves the ring as it was.
    if (!client.stream.read_exact(block, error)) return base::Expected<uint64_t>::failure(fmt::format("rtl_tcp IQ read error: {}", error));
    for (size_t k = 0; k < RTL_TCP_BLOCK_SAMPLES; ++k) iq_ring_push(ring, IqPair{widen_cu8(block[2 * k]), widen_cu8(block[2 * k + 1])});
    return uint64_t{RTL_TCP_BLOCK_SAMPLES};
}

base::Expected<size_t> rtl_tcp_receive(RtlTcpClient& client, std::span<uint8_t> buffer) {
    std::string error;
    const auto received = client.stream.read_some(buffer, error);
    if (!received) return base::Expected<size_t>::failure(error);
    return *received;
}

std::vector<uint8_t> rtl_tcp_loopback_tone(uint64_t samples, int32_t tone_step) {
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * samples);
    const auto n = static_cast<int64_t>(std::min<uint64_t>(samples, std::numeric_limits<int64_t>::max()));
    for (int64_t k = 0; k < n; ++k) {
        const rf::CosSinQ14 w = rf::sincos_q14(k * tone_step, n);
        bytes.push_back(tone_byte(w.cos_q14));
        bytes.push_back(tone_byte(w.sin_q14));
    }
    return bytes;
}

RtlTcpCommandLog rtl_tcp_dongle_serve(net::TcpListener listener, const RtlTcpDongleScript& script, net::StopToken stop) {
    RtlTcpCommandLog log;
    std::string error;
    auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop, error);
    if (!stream) return log;  // the listener closes as it goes
    (void)stream->set_read_timeout(script.read_timeout);
    (void)stream->set_write_timeout(RTL_TCP_CLIENT_TIMEOUT);
    const RtlTcpHeaderBytes header = encode_rtl_tcp_header(RtlTcpHeader{RTL_TCP_MAGIC, RTL_TCP_LOOPBACK_TUNER, RTL_TCP_LOOPBACK_GAINS});
    (void)stream->write_all(std::span<const uint8_t>(header));
    while (log.size() < script.commands) {
        RtlTcpCommandBytes command{};
        if (!stream->read_exact(command, error)) break;
        if (command[0] == RTL_TCP_SET_GAIN_MODE && !script.count_gain_mode) continue;  // taken, not recorded
        log.push_back(command);
    }
    (void)stream->write_all(std::span<const uint8_t>(script.payload));
    return log;
}

RtlTcpCommandLog hal_rtl_tcp_loopback_serve(net::TcpListener listener, uint64_t samples, int32_t tone_step, net::StopToken stop) {
    const RtlTcpDongleScript script{.payload = rtl_tcp_loopback_tone(samples, tone_step)};
    return rtl_tcp_dongle_serve(std::move(listener), script, stop);
}

RtlTcpCommandLog hal_rtl_tcp_loopback_thread_main(net::TcpListener listener, net::StopToken stop) {
    return hal_rtl_tcp_loopback_serve(std::move(listener), RTL_TCP_LOOPBACK_SAMPLES, RTL_TCP_LOOPBACK_TONE_STEP, stop);
}

base::Expected<LoopbackServer<RtlTcpCommandLog>> hal_rtl_tcp_loopback_start() {
    using Result = base::Expected<LoopbackServer<RtlTcpCommandLog>>;
    std::string error;
    auto listener = net::bind_loopback_listener(error);
    if (!listener) return Result::failure(fmt::format("mock rtl_tcp bind error: {}", error));
    auto address = listener->local_address(error);
    if (!address) return Result::failure(error);
    auto peer = net::PeerThread<RtlTcpCommandLog>::start(
        [listener = std::move(*listener)](net::StopToken stop) mutable { return hal_rtl_tcp_loopback_thread_main(std::move(listener), stop); },
        error);
    if (!peer) return Result::failure(fmt::format("mock rtl_tcp thread spawn error: {}", error));
    return LoopbackServer<RtlTcpCommandLog>{std::move(*address), std::move(*peer)};
}

base::Expected<net::PeerThread<RtlTcpCommandLog>> rtl_tcp_dongle_start(net::TcpListener listener, RtlTcpDongleScript script) {
    std::string error;
    auto peer = net::PeerThread<RtlTcpCommandLog>::start(
        [listener = std::move(listener), script = std::move(script)](net::StopToken stop) mutable {
            return rtl_tcp_dongle_serve(std::move(listener), script, stop);
        },
        error);
    if (!peer) return base::Expected<net::PeerThread<RtlTcpCommandLog>>::failure(error);
    return std::move(*peer);
}

}  // namespace hal
