// Small readers the dissectors share. Every caller has checked the frame length first;
// these helpers do no bounds checks of their own beyond what starts_with needs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace rf::dissect {

// True when the leading bytes of the frame equal the given bytes (a shorter frame never does).
inline bool starts_with(std::span<const uint8_t> b, std::string_view prefix) {
    if (b.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (b[i] != static_cast<uint8_t>(prefix[i])) return false;
    return true;
}

inline uint16_t read_le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

inline uint32_t read_le32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

inline uint32_t read_be32(std::span<const uint8_t> b, size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
           (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}

// The byte count as the 32-bit quantity the airtime and energy models multiply; the
// models wrap modulo 2^32 by definition, so truncating the count is the same wrap.
inline uint32_t count_u32(std::span<const uint8_t> b) { return static_cast<uint32_t>(b.size()); }

}  // namespace rf::dissect
