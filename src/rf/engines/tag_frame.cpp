/*
 * Packs an 8-byte tag and its CRC into a fixed 10-byte frame, and on the receiving side recomputes
 * the CRC over the decoded tag bytes to tell whether it matches the stored pair.
 */
#include "rf/engines/tag_frame.hpp"

#include <algorithm>
#include <span>

#include "base/byte_order.hpp"
#include "base/crc.hpp"
#include "base/text.hpp"

namespace rf {

TagFrame build_tag_frame(std::string_view tag) {
    TagFrame frame{};
    std::copy_n(tag.begin(), std::min(tag.size(), TAG_FRAME_TAG_BYTES), frame.begin());
    const std::span<const uint8_t> tag_bytes(frame.data(), TAG_FRAME_TAG_BYTES);
    // The CRC also covers the zeros that pad a short tag.
    base::store_be16(frame, TAG_FRAME_TAG_BYTES, base::crc16_ccitt_false(tag_bytes));
    return frame;
}

TagFrameReading read_tag_frame(const TagFrame& frame) {
    const std::span<const uint8_t> tag_bytes(frame.data(), TAG_FRAME_TAG_BYTES);
    TagFrameReading reading;
    reading.crc_ok = base::crc16_ccitt_false(tag_bytes) == base::load_be16(frame, TAG_FRAME_TAG_BYTES);
    reading.tag = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(frame.data()), TAG_FRAME_TAG_BYTES));
    return reading;
}

}  // namespace rf
