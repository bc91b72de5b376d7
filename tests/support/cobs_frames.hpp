// COBS test helpers shared by the codec's tests and the ledger's: the encoder's frame,
// and the frames a stream decoder fed `chunk` bytes at a time returns.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "rf/formats/cobs.hpp"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes cobs_encode_ok(const Bytes& input) {
    auto frame = rf::cobs_encode(input);
    EXPECT_TRUE(frame) << frame.error();
    return frame ? *frame : Bytes{};
}

inline std::vector<Bytes> cobs_feed(const Bytes& stream, size_t chunk) {
    auto decoder = rf::cobs_decoder_new();
    std::vector<Bytes> frames;
    for (size_t i = 0; i < stream.size(); i += chunk) {
        const size_t n = std::min(chunk, stream.size() - i);
        for (auto& f : rf::cobs_stream_decode(decoder, std::span<const uint8_t>(stream.data() + i, n)))
            frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace testsupport
