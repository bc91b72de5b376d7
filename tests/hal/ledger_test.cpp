#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "hal/ledger.hpp"
#include "base/hex.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode_ok(const Bytes& input) {
    auto frame = hal::cobs_encode(input);
    EXPECT_TRUE(frame) << frame.error();
    return frame ? *frame : Bytes{};
}

std::vector<Bytes> feed(const Bytes& stream, size_t chunk) {
    auto decoder = hal::cobs_decoder_new();
    std::vector<Bytes> frames;
    for (size_t i = 0; i < stream.size(); i += chunk) {
        const size_t n = std::min(chunk, stream.size() - i);
        for (auto& f : hal::cobs_stream_decode(decoder, std::span<const uint8_t>(stream.data() + i, n))) frames.push_back(std::move(f));
    }
    return frames;
}

TEST(Ledger, ShuntConversion) {
    const hal::ShuntMeterConfig meter;
    EXPECT_EQ(meter.config_word, 10000u);
    EXPECT_EQ(meter.current_lsb, 20u);
    struct Case { uint32_t lsb; uint64_t raw; uint64_t energy_uj; };
    const Case cases[] = {
        {20, 120, 122},
        {20, 0, 1},                                   // never below 1 µJ
        {20, (uint64_t{1} << 40) + 120, 122},         // only the low 40 bits count
        {20, (uint64_t{1} << 40) - 1, 1125899906841}, // the largest reading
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
    EXPECT_EQ(base::hex_encode_lower(header),
              "5a4d4c47" "01" "01" "00" "01" "50e4000000000000" "90060000" "409c0000" "7a000000" "f2db3890");
    // The CRC as zlib computes it.
    const uLong crc = crc32(0L, header.data(), 28);
    EXPECT_EQ(static_cast<uint32_t>(crc), uint32_t(header[28]) | uint32_t(header[29]) << 8 | uint32_t(header[30]) << 16 | uint32_t(header[31]) << 24);

    auto big = record;
    big.energy_uj = 5'000'000'000;
    const auto saturated = hal::ledger_header_build(big);
    EXPECT_EQ(base::hex_encode_lower(std::span<const uint8_t>(saturated.data() + 24, 4)), "ffffffff");
    EXPECT_EQ(big.energy_uj, 5'000'000'000u);
}

TEST(Cobs, EncodeExamplesAndLimits) {
    EXPECT_EQ(encode_ok({}), (Bytes{0x01, 0x00}));
    EXPECT_EQ(encode_ok({0x11, 0x00, 0x22}), (Bytes{0x02, 0x11, 0x02, 0x22, 0x00}));
    EXPECT_EQ(encode_ok({0x00}), (Bytes{0x01, 0x01, 0x00}));

    Bytes full(254, 0x42);
    Bytes expected{0xFF};
    expected.insert(expected.end(), full.begin(), full.end());
    expected.push_back(0x01);
    expected.push_back(0x00);
    EXPECT_EQ(encode_ok(full), expected);

    struct Case { size_t n; bool fits; };
    const Case cases[] = {{254, true}, {508, true}, {761, true}, {762, false}, {5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const auto frame = hal::cobs_encode(Bytes(c.n, 0x33));
        EXPECT_EQ(frame.ok(), c.fits);
        if (frame) EXPECT_LE(frame->size(), c.n + 4);
        else EXPECT_EQ(frame.error(), "COBS output buffer too small");
    }
    // Zero bytes cost nothing extra: a long run of them fits.
    EXPECT_EQ(encode_ok(Bytes(164, 0)).size(), 166u);
}

TEST(Cobs, StreamDecoderCases) {
    struct Case { const char* name; Bytes stream; std::vector<Bytes> frames; };
    Bytes ones4096(4096, 0x01);
    ones4096.push_back(0);
    Bytes ones4097(4097, 0x01);
    ones4097.push_back(0);
    Bytes ones4098(4098, 0x01);
    ones4098.push_back(0);
    const Case cases[] = {
        {"code past the end", {0xFF, 0x01, 0x00}, {}},
        {"empty frame", {0x01, 0x00}, {Bytes{}}},
        {"delimiters only", {0x00, 0x00}, {}},
        {"4096 bytes of 01", ones4096, {Bytes(4095, 0)}},
        {"4097 bytes of 01", ones4097, {}},
        {"4098 bytes of 01", ones4098, {Bytes{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed(c.stream, c.stream.size()), c.frames);
        EXPECT_EQ(feed(c.stream, 1), c.frames);
    }
}

TEST(Cobs, SplitFrameAndSelfTestStream) {
    auto decoder = hal::cobs_decoder_new();
    const Bytes first = {0x02, 0x11};
    const Bytes second = {0x02, 0x22, 0x00};
    EXPECT_TRUE(hal::cobs_stream_decode(decoder, first).empty());
    EXPECT_EQ(hal::cobs_stream_decode(decoder, second), (std::vector<Bytes>{{0x11, 0x00, 0x22}}));

    const auto header = hal::ledger_header_build(hal::ledger_record_from_energy(20, 120));
    const Bytes inputs[] = {Bytes(header.begin(), header.end()), Bytes(48, 'T'), Bytes(164, 0)};
    Bytes stream = {0xFF, 0x01, 0x00};
    for (const auto& in : inputs) {
        const auto frame = encode_ok(in);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(feed(stream, 17), (std::vector<Bytes>{inputs[0], inputs[1], inputs[2]}));
}

TEST(Cobs, RoundTrip) {
    uint32_t state = 12345;
    for (size_t n : {0u, 1u, 2u, 253u, 254u, 255u, 300u, 600u, 761u}) {
        for (int zero_share : {0, 3, 50}) {
            Bytes input(n);
            for (auto& b : input) {
                state = state * 1103515245u + 12345u;
                b = static_cast<int>(state >> 24) % 100 < zero_share ? 0 : static_cast<uint8_t>(1 + (state >> 16) % 255);
            }
            SCOPED_TRACE(n);
            const auto frame = hal::cobs_encode(input);
            ASSERT_TRUE(frame) << frame.error();
            EXPECT_EQ(feed(*frame, 7), std::vector<Bytes>{input});
        }
    }
}

TEST(Udp, ConnectedLoopbackPairDeliversAndTimesOut) {
    auto receiver = hal::hal_udp_bind_loopback();
    auto sender = hal::hal_udp_bind_loopback();
    auto stranger = hal::hal_udp_bind_loopback();
    ASSERT_TRUE(receiver && sender && stranger);
    std::string error;
    const auto rx_at = receiver->local_endpoint(error);
    const auto tx_at = sender->local_endpoint(error);
    ASSERT_TRUE(rx_at && tx_at) << error;
    EXPECT_EQ(rx_at->ipv4, 0x7F000001u);
    EXPECT_EQ(receiver->set_read_timeout(std::chrono::milliseconds(100)), "");
    EXPECT_EQ(receiver->connect(*tx_at), "");
    EXPECT_EQ(sender->connect(*rx_at), "");
    EXPECT_EQ(stranger->connect(*rx_at), "");
    const Bytes foreign = {9, 9};
    const Bytes datagram = {1, 2, 3};
    EXPECT_EQ(stranger->send(foreign), "");  // discarded: the receiver only hears its sender
    EXPECT_EQ(sender->send(datagram), "");
    Bytes buffer(64);
    const auto got = receiver->receive(buffer);
    EXPECT_EQ(got.error, "");
    ASSERT_FALSE(got.timed_out);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got.size)), datagram);
    EXPECT_TRUE(receiver->receive(buffer).timed_out);
}

}  // namespace
