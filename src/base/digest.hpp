// BLAKE3 digests: receipts of reports, frame digests and co-work operation ids.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <blake3.h>

namespace base {

using Blake3Digest = std::array<uint8_t, 32>;

// Incremental hasher over the official C implementation.
class Blake3Hasher {
public:
    Blake3Hasher();
    void update(std::span<const uint8_t> bytes);
    void update(std::string_view text);
    Blake3Digest finalize() const;

private:
    blake3_hasher state_;
};

Blake3Digest blake3_digest(std::span<const uint8_t> bytes);
Blake3Digest blake3_digest(std::string_view text);
// Lowercase hex of the digest (64 digits).
std::string blake3_hex(std::span<const uint8_t> bytes);
std::string blake3_hex(std::string_view text);

}  // namespace base
