// Little- and big-endian loads and stores, the one set every format and link uses.
// Loads and stores are bounded: a byte past the end of the span reads as 0 and is not
// written, so no offset can reach outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace base {

// The `width`-byte unsigned value at b[at...], least significant byte first.
constexpr uint64_t load_le(std::span<const uint8_t> b, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t k = width; k-- > 0;) v = (v << 8) | (at < b.size() && k < b.size() - at ? b[at + k] : uint8_t{0});
    return v;
}
// The `width`-byte unsigned value at b[at...], most significant byte first.
constexpr uint64_t load_be(std::span<const uint8_t> b, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t k = 0; k < width; ++k) v = (v << 8) | (at < b.size() && k < b.size() - at ? b[at + k] : uint8_t{0});
    return v;
}

constexpr uint16_t load_le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(load_le(b, at, 2)); }
constexpr uint32_t load_le32(std::span<const uint8_t> b, size_t at) { return static_cast<uint32_t>(load_le(b, at, 4)); }
constexpr uint64_t load_le64(std::span<const uint8_t> b, size_t at) { return load_le(b, at, 8); }
constexpr uint16_t load_be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(load_be(b, at, 2)); }
constexpr uint32_t load_be24(std::span<const uint8_t> b, size_t at) { return static_cast<uint32_t>(load_be(b, at, 3)); }
constexpr uint32_t load_be32(std::span<const uint8_t> b, size_t at) { return static_cast<uint32_t>(load_be(b, at, 4)); }
constexpr uint64_t load_be64(std::span<const uint8_t> b, size_t at) { return load_be(b, at, 8); }

// The low `width` bytes of v into b[at...], least significant byte first.
constexpr void store_le(std::span<uint8_t> b, size_t at, uint64_t v, size_t width) {
    for (size_t k = 0; k < width; ++k)
        if (at < b.size() && k < b.size() - at) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
// The low `width` bytes of v into b[at...], most significant byte first.
constexpr void store_be(std::span<uint8_t> b, size_t at, uint64_t v, size_t width) {
    for (size_t k = 0; k < width; ++k)
        if (at < b.size() && k < b.size() - at) b[at + k] = static_cast<uint8_t>(v >> (8 * (width - 1 - k)));
}

constexpr void store_le16(std::span<uint8_t> b, size_t at, uint16_t v) { store_le(b, at, v, 2); }
constexpr void store_le32(std::span<uint8_t> b, size_t at, uint32_t v) { store_le(b, at, v, 4); }
constexpr void store_le64(std::span<uint8_t> b, size_t at, uint64_t v) { store_le(b, at, v, 8); }
constexpr void store_be16(std::span<uint8_t> b, size_t at, uint16_t v) { store_be(b, at, v, 2); }
constexpr void store_be32(std::span<uint8_t> b, size_t at, uint32_t v) { store_be(b, at, v, 4); }
constexpr void store_be64(std::span<uint8_t> b, size_t at, uint64_t v) { store_be(b, at, v, 8); }

// Appends the low `width` bytes of v in the named order.
inline void append_le(std::vector<uint8_t>& out, uint64_t v, size_t width) {
    for (size_t k = 0; k < width; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
inline void append_be(std::vector<uint8_t>& out, uint64_t v, size_t width) {
    for (size_t k = width; k-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

inline void append_le16(std::vector<uint8_t>& out, uint16_t v) { append_le(out, v, 2); }
inline void append_le32(std::vector<uint8_t>& out, uint32_t v) { append_le(out, v, 4); }
inline void append_le64(std::vector<uint8_t>& out, uint64_t v) { append_le(out, v, 8); }
inline void append_be16(std::vector<uint8_t>& out, uint16_t v) { append_be(out, v, 2); }
inline void append_be32(std::vector<uint8_t>& out, uint32_t v) { append_be(out, v, 4); }
inline void append_be64(std::vector<uint8_t>& out, uint64_t v) { append_be(out, v, 8); }

}  // namespace base
