/*
 * Checks the path of an energy reading from raw meter count to ledger record to 32-byte header,
 * then sends that header through COBS framing with two other payloads. Expected values are written
 * out as numbers and bytes, and the checksum is also computed with zlib, so the header layout is
 * pinned independently of the code that builds it. A separate test covers connected UDP sockets on
 * loopback.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/hex.hpp"
#include "hal/ledger.hpp"
#include "rf/formats/cobs.hpp"
#include "support/cobs_frames.hpp"

namespace {
namespace ledger_test {

using Bytes = std::vector<uint8_t>;

using testsupport::cobs_encode_ok;
using testsupport::cobs_feed;

TEST(Ledger, ShuntConversion) {
    const hal::ShuntMeterConfig meter;
    EXPECT_EQ(meter.config_word, 10000u);
    EXPECT_EQ(meter.current_lsb, 20u);
    struct Case {
        uint32_t lsb;
        uint64_t raw;
        uint64_t energy_uj;
    };
    // The expected energies equal lsb * raw * 512 / 10000, rounded down: 20 * 120 * 512 =
    // 1,228,800, which gives 122. In the last case the product stops at the 64-bit maximum before
    // the division instead of wrapping.
    const Case cases[] = {
        {20, 120, 122},
        {20, 0, 1},                                                              // never below 1 µJ
        {20, (uint64_t{1} << 40) + 120, 122},                                    // only the low 40 bits count
        {20, (uint64_t{1} << 40) - 1, 1125899906841},                            // the largest reading
        {0xFFFFFFFF, (uint64_t{1} << 40) - 1, 18446744073709551615ull / 10000},  // product saturates
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto record = hal::ledger_record_from_energy(c.lsb, c.raw);
        EXPECT_EQ(record.energy_uj, c.energy_uj);
        EXPECT_EQ(record.tag, 58448u);
        EXPECT_EQ(record.value_a, 1680u);
        EXPECT_EQ(record.value_b, 40000u);
    }
}

TEST(Ledger, HeaderBytesAndCrc) {
    const auto record = hal::ledger_record_from_energy(20, 120);
    const auto header = hal::ledger_header_build(record);
    // Fields are little-endian: the tag 58448 is 0xE450 and comes out as 50 e4 followed by six
    // zero bytes.
    EXPECT_EQ(base::hex_encode_lower(header),
              "5a4d4c47"
              "01"
              "01"
              "00"
              "01"
              "50e4000000000000"
              "90060000"
              "409c0000"
              "7a000000"
              "f2db3890");
    // The CRC as zlib computes it.
    const uLong crc = crc32(0L, header.data(), 28);
    // The CRC covers bytes 0..27 and is stored low byte first in bytes 28..31, so it never
    // includes itself.
    EXPECT_EQ(static_cast<uint32_t>(crc), uint32_t(header[28]) | uint32_t(header[29]) << 8 |
                                              uint32_t(header[30]) << 16 | uint32_t(header[31]) << 24);

    auto big = record;
    // The header has 32 bits for the energy, at offset 24, while the record has 64. A value above
    // 4,294,967,295 is written as ffffffff, not cut to its low half, and the record keeps the full
    // number.
    big.energy_uj = 5'000'000'000;
    const auto saturated = hal::ledger_header_build(big);
    EXPECT_EQ(base::hex_encode_lower(std::span<const uint8_t>(saturated.data() + 24, 4)), "ffffffff");
    EXPECT_EQ(big.energy_uj, 5'000'000'000u);
}

TEST(Ledger, SelfTestStreamOverCobs) {
    const auto header = hal::ledger_header_build(hal::ledger_record_from_energy(20, 120));
    const Bytes inputs[] = {Bytes(header.begin(), header.end()), Bytes(48, 'T'), Bytes(164, 0)};
    // The stream opens with a broken frame: 0xFF announces 254 data bytes, but the zero delimiter
    // comes after one. The decoder must drop it and pick up at the next frame.
    Bytes stream = {0xFF, 0x01, 0x00};
    for (const auto& in : inputs) {
        const auto frame = cobs_encode_ok(in);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(cobs_feed(stream, 17), (std::vector<Bytes>{inputs[0], inputs[1], inputs[2]}));
}

TEST(Udp, ConnectedLoopbackPairDeliversAndTimesOut) {
    auto receiver = hal::hal_udp_bind_loopback();
    auto sender = hal::hal_udp_bind_loopback();
    auto stranger = hal::hal_udp_bind_loopback();
    ASSERT_TRUE(receiver && sender && stranger);
    const auto rx_at = receiver->local_endpoint();
    const auto tx_at = sender->local_endpoint();
    ASSERT_TRUE(rx_at && tx_at) << rx_at.error() << tx_at.error();
    EXPECT_EQ(rx_at->ipv4, 0x7F000001u);
    EXPECT_TRUE(receiver->set_read_timeout(std::chrono::milliseconds(100)).ok());
    // The receiver is connected before anyone sends, because a datagram queued earlier would still
    // be delivered. The stranger sends first, so a missing filter would show up as {9, 9} in the
    // first receive.
    EXPECT_TRUE(receiver->connect(*tx_at).ok());
    EXPECT_TRUE(sender->connect(*rx_at).ok());
    EXPECT_TRUE(stranger->connect(*rx_at).ok());
    const Bytes foreign = {9, 9};
    const Bytes datagram = {1, 2, 3};
    EXPECT_TRUE(stranger->send(foreign).ok());  // discarded: the receiver only hears its sender
    EXPECT_TRUE(sender->send(datagram).ok());
    Bytes buffer(64);
    const auto got = receiver->receive(buffer);
    ASSERT_TRUE(got) << got.error();
    ASSERT_FALSE(got->timed_out);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got->size)), datagram);
    // Nothing is queued now, so the 100 ms limit runs out; that is a successful result with
    // timed_out set, not an error.
    const auto late = receiver->receive(buffer);
    ASSERT_TRUE(late) << late.error();
    EXPECT_TRUE(late->timed_out);
}

}  // namespace ledger_test
}  // namespace
