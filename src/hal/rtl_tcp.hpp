// The rtl_tcp link: the 12-byte server header and 5-byte commands (shared by every
// rtl_tcp speaker), the device-link client, and the loopback dongle that serves one
// client on a thread of its own so the client can be exercised without hardware.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "hal/iq_ring.hpp"
#include "hal/loopback_server.hpp"
#include "net/net.hpp"

namespace hal {

inline constexpr size_t RTL_TCP_HEADER_LEN = 12;
inline constexpr size_t RTL_TCP_COMMAND_LEN = 5;
inline constexpr uint32_t RTL_TCP_MAGIC = 0x52544C30;  // "RTL0"

// Opcodes the system sends.
inline constexpr uint8_t RTL_TCP_SET_CENTER_FREQ = 1;  // Hz
inline constexpr uint8_t RTL_TCP_SET_SAMPLE_RATE = 2;  // samples per second
inline constexpr uint8_t RTL_TCP_SET_GAIN_MODE = 3;    // 1: manual
inline constexpr uint8_t RTL_TCP_SET_TUNER_GAIN = 4;   // tenths of a dB

// What the loopback dongles announce.
inline constexpr uint32_t RTL_TCP_LOOPBACK_TUNER = 5;
inline constexpr uint32_t RTL_TCP_LOOPBACK_GAINS = 29;

// The header, every field big-endian on the wire.
struct RtlTcpHeader {
    uint32_t magic = RTL_TCP_MAGIC;
    uint32_t tuner_type = 0;
    uint32_t gain_count = 0;
    bool operator==(const RtlTcpHeader&) const = default;
};
using RtlTcpHeaderBytes = std::array<uint8_t, RTL_TCP_HEADER_LEN>;

RtlTcpHeaderBytes encode_rtl_tcp_header(const RtlTcpHeader& header);
RtlTcpHeader parse_rtl_tcp_header(std::span<const uint8_t, RTL_TCP_HEADER_LEN> bytes);
// The first four bytes as a list of decimal numbers: "[82, 84, 76, 49]".
std::string rtl_tcp_magic_text(std::span<const uint8_t, RTL_TCP_HEADER_LEN> bytes);

// One command: the opcode, then the parameter big-endian.
struct RtlTcpCommand {
    uint8_t opcode = 0;
    uint32_t parameter = 0;
    bool operator==(const RtlTcpCommand&) const = default;
};
using RtlTcpCommandBytes = std::array<uint8_t, RTL_TCP_COMMAND_LEN>;

RtlTcpCommandBytes encode_rtl_tcp_command(const RtlTcpCommand& command);

// The client's connect, read and write time-out.
inline constexpr std::chrono::milliseconds RTL_TCP_CLIENT_TIMEOUT{3000};
// Samples (byte pairs) per IQ block.
inline constexpr size_t RTL_TCP_BLOCK_SAMPLES = 1024;
// The manual gain the client sets, in tenths of a dB.
inline constexpr uint32_t RTL_TCP_MANUAL_GAIN_DB_X10 = 320;

// A connected client: its stream and the header as received. Releasing it closes the stream.
struct RtlTcpClient {
    net::TcpStream stream;
    RtlTcpHeader header;
};

// The words put before each connect failure's detail (the system's error text, or the
// four received magic bytes as a list). The defaults are the link's; a command words its
// own.
struct RtlTcpConnectWords {
    std::string connect = "rtl_tcp connect error: ";
    std::string header_read = "rtl_tcp RTL0 header read error: ";
    std::string magic = "invalid rtl_tcp magic: ";
};

// Connects, sets both time-outs and reads and checks the header.
base::Expected<RtlTcpClient> rtl_tcp_connect(std::string_view address, const RtlTcpConnectWords& words = {});

// The largest centre frequency the 32-bit parameter carries: the field limit every
// rtl_tcp tune is guarded with (tune_refusal), the client's and the rtl-tcp command's.
inline constexpr uint64_t RTL_TCP_FREQUENCY_FIELD_MAX_HZ = std::numeric_limits<uint32_t>::max();

base::Status rtl_tcp_send_command(RtlTcpClient& client, uint8_t opcode, uint32_t parameter);
// Asks tune_refusal with the 32-bit field first: refuses the protected band
// (hardware_tune_refusal) and fails on any frequency the field cannot carry, and sends
// nothing then.
base::Status rtl_tcp_set_center_freq(RtlTcpClient& client, uint64_t frequency_hz);
// Gain mode manual, then 32.0 dB; the second is not sent when the first fails.
base::Status rtl_tcp_set_manual_gain(RtlTcpClient& client);

// Reads one block of 2048 bytes in full, then pushes its 1024 samples (I = (b - 128) * 128)
// into the ring; on failure nothing is pushed. The number of samples pushed.
base::Expected<uint64_t> rtl_tcp_read_iq_block(RtlTcpClient& client, IqRing& ring);

// One receive of at most buffer.size() bytes, as they come: the count (0 at the end of
// the stream), or the system's error text.
base::Expected<size_t> rtl_tcp_receive(RtlTcpClient& client, std::span<uint8_t> buffer);

// The commands a loopback dongle recorded, each as the 5 bytes received, in order.
using RtlTcpCommandLog = std::vector<RtlTcpCommandBytes>;

inline constexpr uint64_t RTL_TCP_LOOPBACK_SAMPLES = 1024;
inline constexpr int32_t RTL_TCP_LOOPBACK_TONE_STEP = 64;  // +1/16 of the rate over 1024 samples
// How long the dongle waits for each command: as long as the client waits for the
// dongle, so that a client a busy machine holds up between two commands is not taken for
// one that has sent all it will.
inline constexpr std::chrono::milliseconds RTL_TCP_LOOPBACK_READ_TIMEOUT = RTL_TCP_CLIENT_TIMEOUT;

// What a loopback dongle does once it has sent its header: it takes up to `commands`
// commands, waiting at most `read_timeout` for each (with `count_gain_mode` false a
// gain-mode command is taken but neither counted nor recorded), then streams `payload`.
struct RtlTcpDongleScript {
    size_t commands = 3;
    bool count_gain_mode = false;
    std::chrono::milliseconds read_timeout = RTL_TCP_LOOPBACK_READ_TIMEOUT;
    std::vector<uint8_t> payload;
};

// Binds 127.0.0.1 with a system-chosen port and starts the link's dongle thread: the default
// script (up to three commands other than the gain mode, 3 s each) streaming a tone of
// RTL_TCP_LOOPBACK_SAMPLES samples stepping RTL_TCP_LOOPBACK_TONE_STEP of a turn over them.
base::Expected<LoopbackServer<RtlTcpCommandLog>> hal_rtl_tcp_loopback_start();

// Starts a dongle that follows `script` on a thread of its own, serving one client of the
// listener it is given (start_loopback_server). By default a failure to read the
// listener's address is the system's error text alone; a command words its own.
base::Expected<LoopbackServer<RtlTcpCommandLog>> rtl_tcp_dongle_start(net::TcpListener listener,
                                                                      RtlTcpDongleScript script,
                                                                      const LoopbackStartWords& words = {
                                                                          "", "mock rtl_tcp thread spawn error: "});

// The dongle itself: accepts one client (for at most net::PEER_ACCEPT_TIMEOUT, or until
// stop), sends the header, takes the commands, streams the payload and closes. It never
// fails: a failure only shortens its work.
RtlTcpCommandLog rtl_tcp_dongle_serve(net::TcpListener listener, const RtlTcpDongleScript& script, net::StopToken stop);

// The dongle's tone as interleaved I, Q bytes with 128 as zero.
std::vector<uint8_t> rtl_tcp_loopback_tone(uint64_t samples, int32_t tone_step);

}  // namespace hal
