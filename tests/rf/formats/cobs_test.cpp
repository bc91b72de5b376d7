/*
 * Checks COBS framing in both directions: exact encodings and the encoder's size limit, then a
 * stream decoder that must give the same frames however its input is cut. The decoder keeps
 * unfinished input between calls, so the pieces of one stream have to go to the same decoder in
 * order. The round trip joins both halves on repeatable pseudo-random data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "rf/formats/cobs.hpp"
#include "support/cobs_frames.hpp"

namespace {
namespace cobs_test {

using Bytes = std::vector<uint8_t>;

using testsupport::cobs_encode_ok;
using testsupport::cobs_feed;

TEST(Cobs, EncodeExamplesAndLimits) {
    EXPECT_EQ(cobs_encode_ok({}), (Bytes{0x01, 0x00}));
    EXPECT_EQ(cobs_encode_ok({0x11, 0x00, 0x22}), (Bytes{0x02, 0x11, 0x02, 0x22, 0x00}));
    EXPECT_EQ(cobs_encode_ok({0x00}), (Bytes{0x01, 0x01, 0x00}));

    // 254 bytes without a zero fill one block, whose code is 0xFF. The encoder then opens another,
    // empty block with code 01 before the delimiter, which makes 257 bytes.
    Bytes full(254, 0x42);
    Bytes expected{0xFF};
    expected.insert(expected.end(), full.begin(), full.end());
    expected.push_back(0x01);
    expected.push_back(0x00);
    EXPECT_EQ(cobs_encode_ok(full), expected);

    struct Case {
        size_t n;
        bool fits;
    };
    // Data without zeros costs one code byte per block and the delimiter: 761 bytes take 761 + 3 +
    // 1 = 765. With 762 the third block is full and a fourth opens, which would need 767, and the
    // encoder returns an error.
    const Case cases[] = {{254, true}, {508, true}, {761, true}, {762, false}, {5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const auto frame = rf::cobs_encode(Bytes(c.n, 0x33));
        EXPECT_EQ(frame.ok(), c.fits);
        if (frame) EXPECT_LE(frame->size(), c.n + 4);
        else EXPECT_EQ(frame.error(), "COBS output buffer too small");
    }
    // Zero bytes cost nothing extra: a long run of them fits.
    EXPECT_EQ(cobs_encode_ok(Bytes(164, 0)).size(), 166u);
}

TEST(Cobs, StreamDecoderCases) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> frames;
    };
    Bytes ones4096(4096, 0x01);
    ones4096.push_back(0);
    Bytes ones4097(4097, 0x01);
    ones4097.push_back(0);
    Bytes ones4098(4098, 0x01);
    ones4098.push_back(0);
    // 0xFF promises 254 bytes but one follows, so that frame is dropped. In a run of 01 each code
    // but the last stands for a zero: 4096 codes give 4095 zeros. One code more overflows and
    // yields nothing. With 4098 the last code starts afresh after the overflow and reads as an
    // empty frame.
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
        EXPECT_EQ(cobs_feed(c.stream, c.stream.size()), c.frames);
        EXPECT_EQ(cobs_feed(c.stream, 1), c.frames);
    }
}

// The first piece ends on a block boundary without a delimiter, so nothing may come out yet. The
// zero between 0x11 and 0x22 appears only because the decoder remembers that block when the second
// piece arrives.
TEST(Cobs, SplitFrame) {
    auto decoder = rf::cobs_decoder_new();
    const Bytes first = {0x02, 0x11};
    const Bytes second = {0x02, 0x22, 0x00};
    EXPECT_TRUE(rf::cobs_stream_decode(decoder, first).empty());
    EXPECT_EQ(rf::cobs_stream_decode(decoder, second), (std::vector<Bytes>{{0x11, 0x00, 0x22}}));
}

TEST(Cobs, RoundTrip) {
    uint32_t state = 12345;
    for (size_t n : {0u, 1u, 2u, 253u, 254u, 255u, 300u, 600u, 761u}) {
        for (int zero_share : {0, 3, 50}) {
            Bytes input(n);
            for (auto& b : input) {
                // A fixed linear congruential generator keeps failures repeatable. Its state runs
                // on across the loops, so each length and zero share gets different data.
                state = state * 1103515245u + 12345u;
                // The top byte modulo 100 decides whether a zero is placed; otherwise 1 + value %
                // 255 stays in 1..255 and cannot add a zero by accident. A share of 0 is therefore
                // the costliest input for the encoder.
                b = static_cast<int>(state >> 24) % 100 < zero_share ? 0
                                                                     : static_cast<uint8_t>(1 + (state >> 16) % 255);
            }
            SCOPED_TRACE(n);
            const auto frame = rf::cobs_encode(input);
            ASSERT_TRUE(frame) << frame.error();
            EXPECT_EQ(cobs_feed(*frame, 7), std::vector<Bytes>{input});
        }
    }
}

}  // namespace cobs_test
}  // namespace
