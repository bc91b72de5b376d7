// Positioned reads of bytes that are not held whole: a large file read only where a walk
// needs it, or a buffer. Walks over such bytes take a short read as the bytes' end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>

namespace base {

// The size of bytes whose length is known only at their end (a stream).
constexpr uint64_t UNKNOWN_READER_SIZE = UINT64_MAX;

struct PositionedReader {
    uint64_t size = 0;  // the bytes' length when reading began, or UNKNOWN_READER_SIZE
    // Up to `length` bytes from `offset`; fewer where the bytes end (or ended early, as a
    // file truncated meanwhile), none when reading failed (the reader's owner keeps the
    // reason). The span stays valid until the next call.
    std::function<std::span<const uint8_t>(uint64_t offset, uint64_t length)> read_at;
};

// A reader over bytes held in memory; they must outlive it.
inline PositionedReader reader_of(std::span<const uint8_t> bytes) {
    return {bytes.size(), [bytes](uint64_t offset, uint64_t length) -> std::span<const uint8_t> {
                if (offset >= bytes.size()) return {};
                return bytes.subspan(offset, std::min<uint64_t>(length, bytes.size() - offset));
            }};
}

}  // namespace base
