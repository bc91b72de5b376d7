// ML-DSA-65 (FIPS 204): deterministic key generation from a 32-byte seed, signing with a
// context string and caller-supplied 32-byte randomness, and verification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "hal/secret.hpp"

namespace hal {

inline constexpr size_t MLDSA65_PUBLIC_KEY_BYTES = 1952;
inline constexpr size_t MLDSA65_SECRET_KEY_BYTES = 4032;
inline constexpr size_t MLDSA65_SIGNATURE_BYTES = 3309;
inline constexpr size_t MLDSA65_SEED_BYTES = 32;
inline constexpr size_t MLDSA65_MAX_CONTEXT_BYTES = 255;

struct MlDsa65KeyPair {
    std::vector<uint8_t> public_key;  // 1952 bytes
    SecretBytes secret_key;           // 4032 bytes
};

// FIPS 204 ML-DSA.KeyGen_internal from the seed ξ.
MlDsa65KeyPair mldsa65_keygen(std::span<const uint8_t, MLDSA65_SEED_BYTES> seed);

// ML-DSA.Sign (pure form) over 0x00, the context length, the context and the message,
// with `rnd` as the randomness. Fails for a secret key of the wrong size or a context
// over 255 bytes, and when the facility reports a failure.
base::Expected<std::vector<uint8_t>> mldsa65_sign(std::span<const uint8_t> secret_key, std::span<const uint8_t> message,
                                                  std::span<const uint8_t> context,
                                                  std::span<const uint8_t, MLDSA65_SEED_BYTES> rnd);

// False unless the key is 1952 bytes, the signature 3309 bytes and it verifies.
bool mldsa65_verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t> context, std::span<const uint8_t> signature);

}  // namespace hal
