#include "rf/dissect/pcapng_sample.hpp"

#include "base/hex.hpp"

namespace rf {
namespace {

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    put_u32(out, static_cast<uint32_t>(v));
    put_u32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace

std::vector<uint8_t> write_demo_pcapng() {
    std::vector<uint8_t> out;

    // Section header block: byte-order magic, version 1.0, section length unknown.
    put_u32(out, 0x0A0D0D0A);
    put_u32(out, 28);
    put_u32(out, 0x1A2B3C4D);
    put_u16(out, 1);
    put_u16(out, 0);
    put_u64(out, ~uint64_t{0});
    put_u32(out, 28);

    // Interface description block; the default microsecond resolution.
    put_u32(out, 1);
    put_u32(out, 20);
    put_u16(out, DEMO_CAPTURE_LINK_TYPE);
    put_u16(out, 0);
    put_u32(out, 65535);
    put_u32(out, 20);

    uint64_t time_us = DEMO_CAPTURE_START_US;
    for (std::string_view hex : DEMO_CAPTURE_FRAMES_HEX) {
        const std::vector<uint8_t> frame = base::hex_digits_to_bytes(hex);
        const auto len = static_cast<uint32_t>(frame.size());
        const uint32_t pad = (4 - len % 4) % 4;
        const uint32_t block_len = 32 + len + pad;
        put_u32(out, 6);
        put_u32(out, block_len);
        put_u32(out, 0);  // interface id
        put_u32(out, static_cast<uint32_t>(time_us >> 32));
        put_u32(out, static_cast<uint32_t>(time_us));
        put_u32(out, len);  // captured
        put_u32(out, len);  // original
        out.insert(out.end(), frame.begin(), frame.end());
        out.insert(out.end(), pad, 0);
        put_u32(out, block_len);
        time_us += DEMO_CAPTURE_STEP_US;
    }
    return out;
}

}  // namespace rf
