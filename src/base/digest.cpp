/*
 * Wraps the BLAKE3 C hasher for bytes and text, giving 32-byte digests or their hex. The one-shot
 * functions run a fresh hasher through init, update and finalize, so equal bytes give equal
 * digests from either overload.
 */
#include "base/digest.hpp"

#include "base/hex.hpp"

namespace base {

Blake3Hasher::Blake3Hasher() { blake3_hasher_init(&state_); }

void Blake3Hasher::update(std::span<const uint8_t> bytes) { blake3_hasher_update(&state_, bytes.data(), bytes.size()); }

void Blake3Hasher::update(std::string_view text) { blake3_hasher_update(&state_, text.data(), text.size()); }

Blake3Digest Blake3Hasher::finalize() const {
    Blake3Digest out{};
    // Finalizing leaves the state as it was, so more input may follow and a later call covers
    // everything so far.
    blake3_hasher_finalize(&state_, out.data(), out.size());
    return out;
}

Blake3Digest blake3_digest(std::span<const uint8_t> bytes) {
    Blake3Hasher h;
    h.update(bytes);
    return h.finalize();
}

Blake3Digest blake3_digest(std::string_view text) {
    Blake3Hasher h;
    h.update(text);
    return h.finalize();
}

std::string blake3_hex(std::span<const uint8_t> bytes) { return hex_encode_lower(blake3_digest(bytes)); }
std::string blake3_hex(std::string_view text) { return hex_encode_lower(blake3_digest(text)); }

}  // namespace base
