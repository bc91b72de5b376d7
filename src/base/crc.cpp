/*
 * Computes 32-, 16- and 8-bit cyclic redundancy checks over byte spans. The 32- and 16-bit loops
 * take one byte per step through tables built at compile time, while the 8-bit one works bit by
 * bit. No state is kept between calls, so a caller that continues a CRC passes the previous result
 * back in.
 */
#include "base/crc.hpp"

#include <array>

namespace base {
namespace {

constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto kCrc32Table = make_crc32_table();

constexpr std::array<uint16_t, 256> make_crc16_msb_table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        // The byte starts in the top bits because this register shifts left: entry 1 goes from
        // 0x0100 to 0x8000 in seven shifts, and the eighth gives 0x1021.
        uint16_t c = static_cast<uint16_t>(n << 8);
        for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        table[n] = c;
    }
    return table;
}
constexpr auto kCrc16MsbTable = make_crc16_msb_table();

constexpr std::array<uint16_t, 256> make_crc16_lsb_table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint16_t c = static_cast<uint16_t>(n);
        for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0x8408 : c >> 1);
        table[n] = c;
    }
    return table;
}
constexpr auto kCrc16LsbTable = make_crc16_lsb_table();

}  // namespace

uint32_t crc32_iso_hdlc_update(uint32_t crc, std::span<const uint8_t> bytes) {
    // Inverting undoes the final inversion of the previous call, so chunks chain to the same
    // result as one pass; 0 becomes the initial 0xFFFFFFFF, and an empty span returns crc
    // unchanged.
    uint32_t c = ~crc;
    for (uint8_t b : bytes) c = kCrc32Table[(c ^ b) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t crc32_iso_hdlc(std::span<const uint8_t> bytes) { return crc32_iso_hdlc_update(0, bytes); }

uint16_t crc16_msb_first(std::span<const uint8_t> bytes, uint16_t initial, uint16_t final_xor) {
    uint16_t c = initial;
    for (uint8_t b : bytes) c = static_cast<uint16_t>((c << 8) ^ kCrc16MsbTable[((c >> 8) ^ b) & 0xFF]);
    return static_cast<uint16_t>(c ^ final_xor);
}

uint16_t crc16_lsb_first(std::span<const uint8_t> bytes, uint16_t initial, uint16_t final_xor) {
    uint16_t c = initial;
    for (uint8_t b : bytes) c = static_cast<uint16_t>((c >> 8) ^ kCrc16LsbTable[(c ^ b) & 0xFF]);
    return static_cast<uint16_t>(c ^ final_xor);
}

uint8_t crc8_07(std::span<const uint8_t> bytes) {
    uint8_t c = 0;
    for (uint8_t b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
    }
    return c;
}

}  // namespace base
