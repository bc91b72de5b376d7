// COBS framing: frames without zero bytes, each closed by a 0x00 delimiter, over a byte
// stream that may split them anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace rf {

inline constexpr std::string_view COBS_OUTPUT_TOO_SMALL = "COBS output buffer too small";

// The COBS frame with its 0x00 delimiter. The frame must fit n + 4 bytes, which allows
// at most two groups closed at 254 data bytes.
base::Expected<std::vector<uint8_t>> cobs_encode(std::span<const uint8_t> input);

// The bytes of the frame being received.
inline constexpr size_t COBS_ACCUMULATOR_LIMIT = 4096;
struct CobsDecoder {
    std::vector<uint8_t> accumulator;
};

CobsDecoder cobs_decoder_new();

// Frames completed within the chunk, decoded, in arrival order. A malformed frame is
// dropped; more than 4096 bytes without a delimiter empty the accumulator and drop the
// excess byte. An unfinished frame stays in the decoder for the next chunk.
std::vector<std::vector<uint8_t>> cobs_stream_decode(CobsDecoder& decoder, std::span<const uint8_t> chunk);

}  // namespace rf
