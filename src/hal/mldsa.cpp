#include "hal/mldsa.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

extern "C" {
#include "api.h"
}

// The signing library draws its seed and its per-signature randomness through this one
// C hook. The only mutable global the interface forces is a per-thread one-shot buffer:
// armed with exactly 32 bytes around each key generation or signature, consumed by the
// first draw. The library ignores the hook's return value, so a draw that finds nothing
// armed, or asks for another size, cannot be reported and aborts instead of signing with
// bytes nobody chose.
namespace {

struct OneShotRandomness {
    std::array<uint8_t, hal::MLDSA65_SEED_BYTES> bytes{};
    bool armed = false;
};

thread_local OneShotRandomness one_shot;

class RandomnessGuard {
public:
    explicit RandomnessGuard(std::span<const uint8_t, hal::MLDSA65_SEED_BYTES> bytes) {
        if (one_shot.armed) std::abort();
        std::memcpy(one_shot.bytes.data(), bytes.data(), bytes.size());
        one_shot.armed = true;
    }
    ~RandomnessGuard() {
        hal::secure_wipe(one_shot.bytes.data(), one_shot.bytes.size());
        one_shot.armed = false;
    }
    RandomnessGuard(const RandomnessGuard&) = delete;
    RandomnessGuard& operator=(const RandomnessGuard&) = delete;
};

}  // namespace

extern "C" int PQCLEAN_randombytes(uint8_t* output, size_t n) {
    if (!one_shot.armed || n != hal::MLDSA65_SEED_BYTES) std::abort();
    std::memcpy(output, one_shot.bytes.data(), n);
    hal::secure_wipe(one_shot.bytes.data(), one_shot.bytes.size());
    one_shot.armed = false;
    return 0;
}

namespace hal {

static_assert(PQCLEAN_MLDSA65_CLEAN_CRYPTO_PUBLICKEYBYTES == MLDSA65_PUBLIC_KEY_BYTES);
static_assert(PQCLEAN_MLDSA65_CLEAN_CRYPTO_SECRETKEYBYTES == MLDSA65_SECRET_KEY_BYTES);
static_assert(PQCLEAN_MLDSA65_CLEAN_CRYPTO_BYTES == MLDSA65_SIGNATURE_BYTES);

MlDsa65KeyPair mldsa65_keygen(std::span<const uint8_t, MLDSA65_SEED_BYTES> seed) {
    MlDsa65KeyPair pair{std::vector<uint8_t>(MLDSA65_PUBLIC_KEY_BYTES), SecretBytes(MLDSA65_SECRET_KEY_BYTES)};
    RandomnessGuard guard(seed);
    PQCLEAN_MLDSA65_CLEAN_crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
    return pair;
}

base::Expected<std::vector<uint8_t>> mldsa65_sign(std::span<const uint8_t> secret_key, std::span<const uint8_t> message,
                                                  std::span<const uint8_t> context,
                                                  std::span<const uint8_t, MLDSA65_SEED_BYTES> rnd) {
    using Result = base::Expected<std::vector<uint8_t>>;
    if (secret_key.size() != MLDSA65_SECRET_KEY_BYTES)
        return Result::failure(
            fmt::format("secret key of {} bytes, expected {}", secret_key.size(), MLDSA65_SECRET_KEY_BYTES));
    if (context.size() > MLDSA65_MAX_CONTEXT_BYTES) return Result::failure("context longer than 255 bytes");
    std::vector<uint8_t> signature(MLDSA65_SIGNATURE_BYTES);
    size_t length = 0;
    int rc = 0;
    {
        RandomnessGuard guard(rnd);
        rc = PQCLEAN_MLDSA65_CLEAN_crypto_sign_signature_ctx(signature.data(), &length, message.data(), message.size(),
                                                             context.data(), context.size(), secret_key.data());
    }
    if (rc != 0) return Result::failure(fmt::format("signing failed with code {}", rc));
    if (length != MLDSA65_SIGNATURE_BYTES) return Result::failure(fmt::format("signature of {} bytes", length));
    return signature;
}

bool mldsa65_verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t> context, std::span<const uint8_t> signature) {
    if (public_key.size() != MLDSA65_PUBLIC_KEY_BYTES || signature.size() != MLDSA65_SIGNATURE_BYTES) return false;
    if (context.size() > MLDSA65_MAX_CONTEXT_BYTES) return false;
    return PQCLEAN_MLDSA65_CLEAN_crypto_sign_verify_ctx(signature.data(), signature.size(), message.data(),
                                                        message.size(), context.data(), context.size(),
                                                        public_key.data()) == 0;
}

}  // namespace hal
