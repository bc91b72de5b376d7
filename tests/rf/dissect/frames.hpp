// Test frames for the dissector: hex text to bytes, and desired-state frames with a
// real CRC-32.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/crc.hpp"
#include "base/hex.hpp"
#include "rf/dissect/dissect.hpp"

namespace dissect_test {

inline std::vector<uint8_t> bytes_of(std::string_view hex) { return base::hex_text_to_bytes_lenient(hex); }

inline rf::dissect::DissectedFrame dissect_hex(std::string_view hex) {
    return rf::dissect::dissect_frame(bytes_of(hex));
}

// The ASCII text followed by the hex bytes.
inline std::vector<uint8_t> text_then(std::string_view text, std::string_view hex = "") {
    std::vector<uint8_t> b(text.begin(), text.end());
    const auto tail = bytes_of(hex);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Writes the CRC-32 of bytes 0..159 of a desired-state frame, little-endian, at 160.
inline void seal_zmfw(std::vector<uint8_t>& b) {
    const uint32_t crc = base::crc32_iso_hdlc(std::span<const uint8_t>(b).first(160));
    for (int i = 0; i < 4; ++i) b[160 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// A sealed 164-byte desired-state frame: version 1, appliance 3, core tier 2, nibble
// byte 0x21, 258 dark-store days, 87% state of charge and filler bytes.
inline std::vector<uint8_t> zmfw_frame() {
    std::vector<uint8_t> b(164);
    b[0] = 'Z', b[1] = 'M', b[2] = 'F', b[3] = 'W';
    b[4] = 1, b[5] = 3, b[6] = 2, b[7] = 0x21;
    b[10] = 0x02, b[11] = 0x01, b[12] = 87;
    for (size_t i = 13; i < 160; ++i) b[i] = static_cast<uint8_t>(i * 7);
    seal_zmfw(b);
    return b;
}

}  // namespace dissect_test
