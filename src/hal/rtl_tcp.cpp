/*
 * Speaks both ends of the rtl_tcp link. The client side connects, checks the server's header, then
 * sends tuning and gain settings through one shared command encoder and reads IQ blocks into a
 * ring. The loopback side takes the server's role on a thread of its own: it sends a header, logs
 * the commands it receives and then streams a prepared payload. Samples from the loopback follow
 * only after its command phase has ended, by count or by a failed read, so a client sends its
 * commands before it waits for IQ data.
 */
#include "hal/rtl_tcp.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/byte_order.hpp"
#include "hal/tune_guard.hpp"
#include "rf/dsp/trig.hpp"

namespace hal {
namespace {

// An unsigned 8-bit sample with 128 as zero, widened to the ring's 16-bit scale.
int16_t widen_cu8(uint8_t b) { return static_cast<int16_t>((int32_t{b} - 128) * 128); }

// One tone component as a byte: 96 counts of amplitude around 128.
uint8_t tone_byte(int64_t q14) {
    // A full-scale component of 16384 gives 96 and so byte 224, and -16384 gives byte 32. The
    // clamp to 0..255 keeps a larger input from wrapping in the cast.
    return static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(-128, (q14 * 96) >> 14) + 128));
}

}  // namespace

RtlTcpHeaderBytes encode_rtl_tcp_header(const RtlTcpHeader& header) {
    RtlTcpHeaderBytes bytes{};
    base::store_be32(bytes, 0, header.magic);
    base::store_be32(bytes, 4, header.tuner_type);
    base::store_be32(bytes, 8, header.gain_count);
    return bytes;
}

RtlTcpHeader parse_rtl_tcp_header(std::span<const uint8_t, RTL_TCP_HEADER_LEN> bytes) {
    return RtlTcpHeader{base::load_be32(bytes, 0), base::load_be32(bytes, 4), base::load_be32(bytes, 8)};
}

std::string rtl_tcp_magic_text(std::span<const uint8_t, RTL_TCP_HEADER_LEN> bytes) {
    return fmt::format("[{}]", fmt::join(bytes.first<4>(), ", "));
}

RtlTcpCommandBytes encode_rtl_tcp_command(const RtlTcpCommand& command) {
    RtlTcpCommandBytes bytes{};
    bytes[0] = command.opcode;
    base::store_be32(bytes, 1, command.parameter);
    return bytes;
}

base::Expected<RtlTcpClient> rtl_tcp_connect(std::string_view address, const RtlTcpConnectWords& words) {
    // The stream time-out bounds the connect too.
    auto stream = net::connect_tcp(address, RTL_TCP_CLIENT_TIMEOUT);
    if (!stream) return base::Expected<RtlTcpClient>::failure(words.connect + stream.error());
    if (auto set = stream->set_timeouts(RTL_TCP_CLIENT_TIMEOUT); !set)
        return base::Expected<RtlTcpClient>::failure(words.connect + set.error());
    // From here on every failure returns while the stream is still a local, so the connection
    // closes with it and the caller never holds a half-checked client.
    RtlTcpHeaderBytes bytes{};
    if (auto read = stream->read_exact(bytes); !read)
        return base::Expected<RtlTcpClient>::failure(words.header_read + read.error());
    const RtlTcpHeader header = parse_rtl_tcp_header(bytes);
    if (header.magic != RTL_TCP_MAGIC)
        return base::Expected<RtlTcpClient>::failure(words.magic + rtl_tcp_magic_text(bytes));
    return RtlTcpClient{std::move(*stream), header};
}

base::Status rtl_tcp_send_command(RtlTcpClient& client, uint8_t opcode, uint32_t parameter) {
    const RtlTcpCommandBytes bytes = encode_rtl_tcp_command(RtlTcpCommand{opcode, parameter});
    if (auto written = client.stream.write_all(std::span<const uint8_t>(bytes)); !written)
        return base::Status::failure(fmt::format("rtl_tcp write cmd 0x{:02x}: {}", opcode, written.error()));
    return {};
}

base::Status rtl_tcp_set_center_freq(RtlTcpClient& client, uint64_t frequency_hz) {
    // The check comes before the cast below, which would drop the high bits: 5000000000 Hz would
    // go out as 705032704 Hz.
    if (const auto refusal = tune_refusal(frequency_hz, RTL_TCP_FREQUENCY_FIELD_MAX_HZ)) {
        if (*refusal == TuneRefusal::ProtectedBand) return hardware_tune_refusal(frequency_hz);
        return base::Status::failure(
            fmt::format("rtl_tcp tune {} Hz does not fit the 32-bit frequency field", frequency_hz));
    }
    return rtl_tcp_send_command(client, RTL_TCP_SET_CENTER_FREQ, static_cast<uint32_t>(frequency_hz));
}

base::Status rtl_tcp_set_manual_gain(RtlTcpClient& client) {
    if (auto sent = rtl_tcp_send_command(client, RTL_TCP_SET_GAIN_MODE, 1); !sent) return sent;
    return rtl_tcp_send_command(client, RTL_TCP_SET_TUNER_GAIN, RTL_TCP_MANUAL_GAIN_DB_X10);
}

base::Expected<uint64_t> rtl_tcp_read_iq_block(RtlTcpClient& client, IqRing& ring) {
    std::array<uint8_t, 2 * RTL_TCP_BLOCK_SAMPLES> block{};
    // The whole block first: a short block leaves the ring as it was.
    if (auto read = client.stream.read_exact(block); !read)
        return base::Expected<uint64_t>::failure(fmt::format("rtl_tcp IQ read error: {}", read.error()));
    for (size_t k = 0; k < RTL_TCP_BLOCK_SAMPLES; ++k)
        iq_ring_push(ring, IqPair{widen_cu8(block[2 * k]), widen_cu8(block[2 * k + 1])});
    return uint64_t{RTL_TCP_BLOCK_SAMPLES};
}

base::Expected<size_t> rtl_tcp_receive(RtlTcpClient& client, std::span<uint8_t> buffer) {
    return client.stream.read_some(buffer);
}

std::vector<uint8_t> rtl_tcp_loopback_tone(uint64_t samples, int32_t tone_step) {
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * samples);
    // The cap keeps the cast from turning a huge count negative. With no samples the loop does not
    // run, so n is never passed on as a zero denominator.
    const auto n = static_cast<int64_t>(std::min<uint64_t>(samples, std::numeric_limits<int64_t>::max()));
    for (int64_t k = 0; k < n; ++k) {
        // The phase is k * tone_step / n of a turn. With 1024 samples and a step of 64, each
        // sample advances 1/16 of a turn, so the tone repeats every 16 samples.
        const rf::CosSinQ14 w = rf::sincos_q14(k * tone_step, n);
        bytes.push_back(tone_byte(w.cos_q14));
        bytes.push_back(tone_byte(w.sin_q14));
    }
    return bytes;
}

RtlTcpCommandLog rtl_tcp_dongle_serve(net::TcpListener listener, const RtlTcpDongleScript& script,
                                      net::StopToken stop) {
    RtlTcpCommandLog log;
    auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop);
    if (!stream) return log;  // the listener closes as it goes
    // A stream without its time-outs, or a client gone mid-way, ends the serving: the
    // client sees the stream end and the joiner reads the commands recorded so far.
    if (!stream->set_read_timeout(script.read_timeout) || !stream->set_write_timeout(RTL_TCP_CLIENT_TIMEOUT))
        return log;
    const RtlTcpHeaderBytes header = encode_rtl_tcp_header(
        RtlTcpHeader{RTL_TCP_MAGIC, RTL_TCP_LOOPBACK_TUNER, RTL_TCP_LOOPBACK_GAINS});
    if (!stream->write_all(std::span<const uint8_t>(header))) return log;
    // The log's size is the command count, so a skipped gain-mode command does not bring the end
    // nearer. With the default script, frequency, rate, gain mode and gain make four reads but
    // three entries, and the payload follows at once.
    while (log.size() < script.commands) {
        RtlTcpCommandBytes command{};
        // A time-out and a closed stream both end only the command phase. A client that sends
        // fewer commands than the script expects still gets the payload, after one read time-out.
        if (!stream->read_exact(command)) break;
        if (command[0] == RTL_TCP_SET_GAIN_MODE && !script.count_gain_mode) continue;  // taken, not recorded
        log.push_back(command);
    }
    // The log is the result either way: a client that left early misses only the payload.
    (void)stream->write_all(std::span<const uint8_t>(script.payload));
    return log;
}

base::Expected<LoopbackServer<RtlTcpCommandLog>> hal_rtl_tcp_loopback_start() {
    auto listener = net::bind_loopback_listener();
    if (!listener) return base::Error{fmt::format("mock rtl_tcp bind error: {}", listener.error())};
    // The tone is 2048 bytes, exactly one block for rtl_tcp_read_iq_block. A second block read
    // meets the end of the stream.
    RtlTcpDongleScript script{.payload = rtl_tcp_loopback_tone(RTL_TCP_LOOPBACK_SAMPLES, RTL_TCP_LOOPBACK_TONE_STEP)};
    return rtl_tcp_dongle_start(std::move(*listener), std::move(script));
}

base::Expected<LoopbackServer<RtlTcpCommandLog>> rtl_tcp_dongle_start(net::TcpListener listener,
                                                                      RtlTcpDongleScript script,
                                                                      const LoopbackStartWords& words) {
    // The closure owns the script because the serving function takes it by reference and runs on
    // another thread, after this call's own parameters may be gone.
    return start_loopback_server<RtlTcpCommandLog>(
        std::move(listener),
        [script = std::move(script)](net::TcpListener serving, net::StopToken stop) {
            return rtl_tcp_dongle_serve(std::move(serving), script, stop);
        },
        words);
}

}  // namespace hal
