/*
 * Tests the rtl_tcp client from single wire bytes up to a whole session. Scripted servers send
 * chosen bytes and hand back what the client wrote, which pins the header check, the command
 * encoding, the tune guard and the handling of streams that end early. The loopback tests then run
 * the client against the in-process dongle, whose thread returns its command log when joined.
 * Clients are closed before that log or the received bytes are collected, so the far side sees the
 * connection end.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "hal/iq_ring.hpp"
#include "hal/rtl_tcp.hpp"
#include "net/net.hpp"
#include "support/scripted_server.hpp"

namespace {
namespace rtl_tcp_test {

using Bytes = std::vector<uint8_t>;
using testsupport::ScriptedServer;

// Twelve bytes: the magic 0x52544C30, which is RTL0 in ASCII, then 5 and 29 as 32-bit big-endian
// numbers.
const Bytes kHeader = {0x52, 0x54, 0x4C, 0x30, 0, 0, 0, 5, 0, 0, 0, 0x1D};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The cases that expect an early end of stream pass true for hang_up.
ScriptedServer start_fake_server(Bytes script, bool hang_up = false) {
    return testsupport::start_scripted_server(std::move(script), hang_up);
}

// Connecting already reads and checks the header, so callers can look at client.header at once and
// the next bytes on the stream are samples.
hal::RtlTcpClient connect_dongle_ok(const std::string& address) {
    auto client = hal::rtl_tcp_connect(address);
    EXPECT_TRUE(client) << client.error();
    return std::move(*client);
}

TEST(RtlTcpWire, HeaderAndCommandBytes) {
    const auto header = hal::encode_rtl_tcp_header(hal::RtlTcpHeader{hal::RTL_TCP_MAGIC, 5, 29});
    EXPECT_EQ(Bytes(header.begin(), header.end()), kHeader);
    EXPECT_EQ(hal::parse_rtl_tcp_header(header), (hal::RtlTcpHeader{0x52544C30, 5, 29}));
    // The text lists the magic bytes in decimal, so 0x52 reads as 82; connect errors use the same
    // form.
    EXPECT_EQ(hal::rtl_tcp_magic_text(header), "[82, 84, 76, 48]");

    struct Case {
        hal::RtlTcpCommand command;
        hal::RtlTcpCommandBytes bytes;
    };
    // A command is one opcode byte and a 32-bit big-endian value: 915,000,000 is 0x3689CAC0 and
    // follows opcode 1 as 36 89 CA C0.
    const Case kCases[] = {
        {{1, 915'000'000}, {0x01, 0x36, 0x89, 0xCA, 0xC0}},
        {{2, 1'024'000}, {0x02, 0x00, 0x0F, 0xA0, 0x00}},
        {{3, 1}, {0x03, 0x00, 0x00, 0x00, 0x01}},
        {{4, 320}, {0x04, 0x00, 0x00, 0x01, 0x40}},
        {{0xFF, 0xFFFFFFFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : kCases) EXPECT_EQ(hal::encode_rtl_tcp_command(c.command), c.bytes);
}

TEST(RtlTcpClient, CommandsOnTheWire) {
    auto server = start_fake_server(kHeader);
    {
        auto client = connect_dongle_ok(server.address);
        EXPECT_EQ(client.header, (hal::RtlTcpHeader{hal::RTL_TCP_MAGIC, 5, 29}));
        EXPECT_TRUE(hal::rtl_tcp_set_center_freq(client, 915'000'000).ok());
        EXPECT_TRUE(hal::rtl_tcp_send_command(client, hal::RTL_TCP_SET_SAMPLE_RATE, 1'024'000).ok());
        // This one call sends two commands, opcode 3 with value 1 and then opcode 4 with value
        // 320.
        EXPECT_TRUE(hal::rtl_tcp_set_manual_gain(client).ok());
    }
    // Four commands of five bytes, in call order and with nothing between them.
    EXPECT_EQ(server.received(),
              std::optional<Bytes>(Bytes{0x01, 0x36, 0x89, 0xCA, 0xC0, 0x02, 0x00, 0x0F, 0xA0, 0x00,  //
                                         0x03, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x40}));
}

TEST(RtlTcpClient, TheTuneGuard) {
    struct Case {
        uint64_t hz;
        std::string error;
        Bytes sent;
    };
    // Both band edges are blocked, and 1 Hz outside either edge passes. The width check matters to
    // the guard as well: 5,162,967,296 lies outside the band as a 64-bit number, but its low 32
    // bits are 868,000,000, which lies inside.
    const Case kCases[] = {
        {824'000'000, "E0406: hardware tune 824000000 Hz blocked in protected 824-894 MHz cellular band", {}},
        {868'000'000, "E0406: hardware tune 868000000 Hz blocked in protected 824-894 MHz cellular band", {}},
        {894'000'000, "E0406: hardware tune 894000000 Hz blocked in protected 824-894 MHz cellular band", {}},
        // Beyond 32 bits: 5,162,967,296 would tune 868,000,000 Hz.
        {4'294'967'296, "rtl_tcp tune 4294967296 Hz does not fit the 32-bit frequency field", {}},
        {5'162'967'296, "rtl_tcp tune 5162967296 Hz does not fit the 32-bit frequency field", {}},
        {823'999'999, "", {0x01, 0x31, 0x1D, 0x3D, 0xFF}},
        {894'000'001, "", {0x01, 0x35, 0x49, 0x5B, 0x81}},
        {4'294'967'295, "", {0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hz);
        auto server = start_fake_server(kHeader);
        {
            auto client = connect_dongle_ok(server.address);
            // An allowed tune reads as an empty error text, so one comparison serves both
            // outcomes.
            EXPECT_EQ(hal::rtl_tcp_set_center_freq(client, c.hz).error(), c.error);
        }
        // A refused tune must leave the wire untouched; an error returned after the bytes went out
        // would fail here.
        EXPECT_EQ(server.received(), std::optional<Bytes>(c.sent));
    }
}

TEST(RtlTcpClient, BadServers) {
    struct Case {
        const char* name;
        Bytes script;
        std::string error;
    };
    // The magic is judged on a complete header. One byte short, or no bytes at all, is reported as
    // a read error instead.
    const Case kCases[] = {
        {"magic RTL1", {0x52, 0x54, 0x4C, 0x31, 0, 0, 0, 5, 0, 0, 0, 0x1D}, "invalid rtl_tcp magic: [82, 84, 76, 49]"},
        {"11 header bytes", Bytes(kHeader.begin(), kHeader.end() - 1),
         "rtl_tcp RTL0 header read error: unexpected end of stream"},
        {"nothing", {}, "rtl_tcp RTL0 header read error: unexpected end of stream"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto server = start_fake_server(c.script, true);
        const auto client = hal::rtl_tcp_connect(server.address);
        EXPECT_FALSE(client);
        EXPECT_EQ(client.error(), c.error);
        (void)server.received();
    }
}

TEST(RtlTcpClient, AShortBlockLeavesTheRingEmpty) {
    // A block is 1024 pairs, 2048 bytes, and this one lacks its last byte. The 1023 complete pairs
    // before it must not reach the ring either: a block goes in whole or not at all.
    auto server = start_fake_server(concat(kHeader, Bytes(2047, 200)), true);
    auto client = connect_dongle_ok(server.address);
    auto ring = hal::iq_ring_new(2048);
    const auto pushed = hal::rtl_tcp_read_iq_block(client, ring);
    EXPECT_FALSE(pushed);
    EXPECT_EQ(pushed.error(), "rtl_tcp IQ read error: unexpected end of stream");
    EXPECT_EQ(ring.length, 0u);
    // The client shares this scope with the server, so it is closed by hand before the received
    // bytes are collected.
    client.stream.close();
    (void)server.received();
}

TEST(RtlTcpClient, ABlockInFullIsWidened) {
    Bytes block;
    for (int k = 0; k < 1024; ++k) {
        // The cast keeps the low 8 bits, so k = 256 starts again at 0.
        block.push_back(static_cast<uint8_t>(k));  // I walks 0..255 four times
        block.push_back(128);
    }
    auto server = start_fake_server(concat(kHeader, block), true);
    auto client = connect_dongle_ok(server.address);
    auto ring = hal::iq_ring_new(2048);
    const auto pushed = hal::rtl_tcp_read_iq_block(client, ring);
    ASSERT_TRUE(pushed) << pushed.error();
    EXPECT_EQ(*pushed, 1024u);
    const auto snap = hal::iq_ring_snapshot(ring);
    // A byte b widens to (b - 128) * 128: 0 becomes -16384 and 255 becomes 127 * 128 = 16256. The
    // ring has room for the whole block, so index k of the snapshot is sample k.
    EXPECT_EQ(snap[0], (hal::IqPair{-16384, 0}));
    EXPECT_EQ(snap[128], (hal::IqPair{0, 0}));  // 128 is zero on this link
    EXPECT_EQ(snap[255], (hal::IqPair{16256, 0}));
    client.stream.close();
    (void)server.received();
}

TEST(RtlTcpClient, AShutWriteSideStopsTheGainPair) {
    auto server = start_fake_server(kHeader);
    {
        auto client = connect_dongle_ok(server.address);
        // Shutting down the write side leaves the descriptor open, so the failure comes from the
        // write itself. Without suppression of SIGPIPE that write would end the test process.
        ASSERT_EQ(::shutdown(client.stream.fd(), SHUT_WR), 0);
        const auto sent = hal::rtl_tcp_set_manual_gain(client);
        ASSERT_FALSE(sent);
        // The error names opcode 3, the first of the pair, which shows where the sequence stopped.
        EXPECT_TRUE(sent.error().starts_with("rtl_tcp write cmd 0x03: ")) << sent.error();
    }
    EXPECT_EQ(server.received(), std::optional<Bytes>(Bytes{}));  // opcode 4 never went out
}

TEST(RtlTcpClient, ARefusedConnection) {
    std::string address;
    {
        // The listener lives just long enough to be given a free port. Once it is closed nothing
        // listens there, and the connection is refused.
        auto listener = net::bind_loopback_listener();
        address = *listener->local_address();
    }
    const auto client = hal::rtl_tcp_connect(address);
    EXPECT_FALSE(client);
    EXPECT_EQ(client.error(), "rtl_tcp connect error: Connection refused");
}

TEST(RtlTcpLoopback, EndToEnd) {
    auto server = hal::hal_rtl_tcp_loopback_start();
    ASSERT_TRUE(server) << server.error();
    EXPECT_TRUE(server->address.starts_with("127.0.0.1:"));
    // Declared outside the client's scope, so the samples outlive the connection.
    auto ring = hal::iq_ring_new(2048);
    {
        auto client = connect_dongle_ok(server->address);
        EXPECT_EQ(client.header, (hal::RtlTcpHeader{hal::RTL_TCP_MAGIC, 5, 29}));
        EXPECT_TRUE(hal::rtl_tcp_set_center_freq(client, 915'000'000).ok());
        EXPECT_TRUE(hal::rtl_tcp_send_command(client, hal::RTL_TCP_SET_SAMPLE_RATE, 1'024'000).ok());
        EXPECT_TRUE(hal::rtl_tcp_set_manual_gain(client).ok());
        const auto pushed = hal::rtl_tcp_read_iq_block(client, ring);
        ASSERT_TRUE(pushed) << pushed.error();
        EXPECT_EQ(*pushed, 1024u);
    }
    const auto snap = hal::iq_ring_snapshot(ring);
    ASSERT_EQ(snap.size(), 1024u);
    EXPECT_EQ(snap[0], (hal::IqPair{(224 - 128) * 128, 0}));  // the first byte pair (224, 128)
    // The loopback tone advances 64/1024 of a turn per sample, so it peaks 64 bins above the
    // centre: 512 + 64 = 576.
    EXPECT_EQ(hal::spectrum_fft1024_peaks(snap).peak_bin, 576u);
    const auto log = server->peer.join();
    ASSERT_TRUE(log);
    // The client sent four commands but the log holds three: the dongle leaves opcode 3 out of it.
    EXPECT_EQ(*log,
              (hal::RtlTcpCommandLog{
                  {0x01, 0x36, 0x89, 0xCA, 0xC0}, {0x02, 0x00, 0x0F, 0xA0, 0x00}, {0x04, 0x00, 0x00, 0x01, 0x40}}));
}

TEST(RtlTcpLoopback, TheTone) {
    const auto tone = hal::rtl_tcp_loopback_tone(1024, 64);
    ASSERT_EQ(tone.size(), 2048u);
    EXPECT_EQ(tone[0], 224);
    EXPECT_EQ(tone[1], 128);
    // The tone swings 96 counts around 128, so its extremes are 32 and 224.
    EXPECT_EQ(*std::min_element(tone.begin(), tone.end()), 32);
    EXPECT_EQ(*std::max_element(tone.begin(), tone.end()), 224);
    EXPECT_TRUE(hal::rtl_tcp_loopback_tone(0, 64).empty());
}

TEST(RtlTcpLoopback, AClientThatHangsUpLeavesAnEmptyList) {
    auto server = hal::hal_rtl_tcp_loopback_start();
    ASSERT_TRUE(server);
    {
        // A bare TCP connection sends no command and reads no header, so the dongle meets a peer
        // that leaves at once.
        auto stream = net::connect_tcp(server->address);
        ASSERT_TRUE(stream) << stream.error();
    }  // closed at once; the dongle's writes to it fail without a signal
    // A client that leaves early is not a failure: the join still yields a value, with no commands
    // in it.
    const auto log = server->peer.join();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->empty());
}

TEST(RtlTcpLoopback, ADongleNobodyCallsJoinsAtOnce) {
    auto server = hal::hal_rtl_tcp_loopback_start();
    ASSERT_TRUE(server);
    const auto log = server->peer.join();  // stop ends its wait for a client
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->empty());
}

// A listener whose address cannot be read as ip:port starts no dongle: its client would
// have nowhere of its own to dial. Each caller's words come first.
TEST(RtlTcpLoopback, AListenerWithoutAnAddressStartsNoDongle) {
    int fds[2];
    // One end of a Unix socket pair is a valid descriptor whose local address is not ip:port,
    // which gives the second case its error.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::close(fds[1]);
    struct Case {
        const char* name;
        net::TcpListener listener;
        hal::LoopbackStartWords words;
        std::string error;
    };
    // The array is not const because each listener is moved into the call. With default words the
    // error is the bare system text; otherwise the caller's prefix stands in front of it.
    Case cases[] = {
        {"closed", net::TcpListener{}, {}, "Bad file descriptor"},
        {"not an IP socket",
         net::TcpListener(base::UniqueFd(fds[0])),
         {"self-test bind failed: ", "-"},
         "self-test bind failed: unsupported address family"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto server = hal::rtl_tcp_dongle_start(std::move(c.listener), hal::RtlTcpDongleScript{}, c.words);
        ASSERT_FALSE(server);
        EXPECT_EQ(server.error(), c.error);
    }
}

// The dongle's wait for a command ends its commands: here a wait of 0.5 s, well within
// the client's 3 s wait for the block (the link's dongle waits as long as its client).
TEST(RtlTcpLoopback, FewerCommandsStillGetTheBlock) {
    auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener) << listener.error();
    // The script sets how long the dongle waits for a command and what it sends afterwards. The
    // wait must stay shorter than the client's own, or the client would give up before the block
    // arrives.
    hal::RtlTcpDongleScript script{
        .read_timeout = std::chrono::milliseconds(500),
        .payload = hal::rtl_tcp_loopback_tone(hal::RTL_TCP_LOOPBACK_SAMPLES, hal::RTL_TCP_LOOPBACK_TONE_STEP)};
    auto server = hal::rtl_tcp_dongle_start(std::move(*listener), std::move(script));
    ASSERT_TRUE(server) << server.error();
    auto ring = hal::iq_ring_new(2048);
    {
        auto client = connect_dongle_ok(server->address);
        EXPECT_TRUE(hal::rtl_tcp_set_center_freq(client, 433'920'000).ok());
        // Opcode 3 is accepted but not logged, so it does not count toward the commands the dongle
        // waits for.
        EXPECT_TRUE(hal::rtl_tcp_send_command(client, hal::RTL_TCP_SET_GAIN_MODE, 1).ok());  // dropped
        const auto pushed = hal::rtl_tcp_read_iq_block(client, ring);                        // after the dongle's wait
        EXPECT_TRUE(pushed) << pushed.error();
    }
    const auto log = server->peer.join();
    ASSERT_TRUE(log);
    // An assertion, because the next line indexes the log and must not run on an empty one.
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ((*log)[0], hal::encode_rtl_tcp_command({1, 433'920'000}));
}

}  // namespace rtl_tcp_test
}  // namespace
