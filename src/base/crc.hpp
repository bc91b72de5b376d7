// Checksums used across the system. Each caller states what its CRC covers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.hpp"  // as_bytes: the CRC of a text

namespace base {

// CRC-32/ISO-HDLC: reflected 0xEDB88320, initial and final XOR 0xFFFFFFFF.
uint32_t crc32_iso_hdlc(std::span<const uint8_t> bytes);
// Continues a CRC-32/ISO-HDLC over more bytes (pass 0 to start).
uint32_t crc32_iso_hdlc_update(uint32_t crc, std::span<const uint8_t> bytes);

// CRC-16 polynomial 0x1021, MSB first, with the caller's initial value and final XOR.
uint16_t crc16_msb_first(std::span<const uint8_t> bytes, uint16_t initial, uint16_t final_xor);
// CRC-16 reflected polynomial 0x8408, LSB first, with the caller's initial value and final XOR.
uint16_t crc16_lsb_first(std::span<const uint8_t> bytes, uint16_t initial, uint16_t final_xor);

// CRC-16/CCITT-FALSE: 0x1021, initial 0xFFFF, no reflection, no final XOR.
inline uint16_t crc16_ccitt_false(std::span<const uint8_t> bytes) { return crc16_msb_first(bytes, 0xFFFF, 0x0000); }
// CRC-16/X-25: reflected 0x8408, initial 0xFFFF, final XOR 0xFFFF.
inline uint16_t crc16_x25(std::span<const uint8_t> bytes) { return crc16_lsb_first(bytes, 0xFFFF, 0xFFFF); }

// CRC-8 polynomial 0x07, initial 0, no reflection, no final XOR (check value 0xF4).
uint8_t crc8_07(std::span<const uint8_t> bytes);

}  // namespace base
