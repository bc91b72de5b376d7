/*
 * Builds a complete capture in memory: section header, one interface, then one packet block per
 * demo frame, each decoded from hex. The interface block must precede the packets, which refer to
 * it as interface 0.
 */
#include "rf/dissect/pcapng_sample.hpp"

#include "base/byte_order.hpp"
#include "base/hex.hpp"

namespace rf {

std::vector<uint8_t> write_demo_pcapng() {
    std::vector<uint8_t> out;

    // Section header block: byte-order magic, version 1.0, section length unknown.
    base::append_le32(out, 0x0A0D0D0A);
    // Each block repeats its total length at its end, so both copies must change together.
    base::append_le32(out, 28);
    base::append_le32(out, 0x1A2B3C4D);
    base::append_le16(out, 1);
    base::append_le16(out, 0);
    // All ones means the section length is unspecified.
    base::append_le64(out, ~uint64_t{0});
    base::append_le32(out, 28);

    // Interface description block; the default microsecond resolution.
    base::append_le32(out, 1);
    base::append_le32(out, 20);
    base::append_le16(out, DEMO_CAPTURE_LINK_TYPE);
    base::append_le16(out, 0);
    base::append_le32(out, 65535);
    base::append_le32(out, 20);

    uint64_t time_us = DEMO_CAPTURE_START_US;
    for (std::string_view hex : DEMO_CAPTURE_FRAMES_HEX) {
        const std::vector<uint8_t> frame = base::hex_text_to_bytes_lenient(hex);
        const auto len = static_cast<uint32_t>(frame.size());
        // Pads data to a 4-byte boundary; the outer modulo turns 4 into 0 for aligned frames. A
        // 17-byte frame gets 3 zeros and a 52-byte block.
        const uint32_t pad = (4 - len % 4) % 4;
        const uint32_t block_len = 32 + len + pad;
        base::append_le32(out, 6);
        base::append_le32(out, block_len);
        base::append_le32(out, 0);  // interface id
        // The format stores the timestamp's high word first, so one 64-bit little-endian write
        // would swap the halves.
        base::append_le32(out, static_cast<uint32_t>(time_us >> 32));
        base::append_le32(out, static_cast<uint32_t>(time_us));
        base::append_le32(out, len);  // captured
        base::append_le32(out, len);  // original
        out.insert(out.end(), frame.begin(), frame.end());
        out.insert(out.end(), pad, 0);
        base::append_le32(out, block_len);
        time_us += DEMO_CAPTURE_STEP_US;
    }
    return out;
}

}  // namespace rf
