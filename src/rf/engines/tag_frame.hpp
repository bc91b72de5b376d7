// The short test frame the ISAC and STBC engines send over their channels: an 8-byte
// ASCII tag followed by its CRC-16/CCITT-FALSE, high byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rf {

constexpr size_t TAG_FRAME_TAG_BYTES = 8;
using TagFrame = std::array<uint8_t, TAG_FRAME_TAG_BYTES + 2>;

// The frame of a tag of TAG_FRAME_TAG_BYTES bytes (a shorter tag is padded with zeros,
// a longer one cut).
TagFrame build_tag_frame(std::string_view tag);

// What a receiver reads back from the frame it decoded.
struct TagFrameReading {
    std::string tag;  // the 8 tag bytes, invalid UTF-8 replaced
    bool crc_ok = false;
};
TagFrameReading read_tag_frame(const TagFrame& frame);

}  // namespace rf
