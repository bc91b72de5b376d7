/*
 * Signs a label with the key store's secret key at one fixed epoch, and verifies such signatures
 * under the same context string.
 */
#include "hal/ota.hpp"

#include <fmt/format.h>

#include "base/bytes.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"

namespace hal {

base::Expected<OtaBundleSignature> enclave_sign_ota_bundle(Enclave& enclave, std::span<const uint8_t> label) {
    using Result = base::Expected<OtaBundleSignature>;
    const uint64_t epoch = OTA_CANDIDATE_EPOCH;
    // A success leaves the floor at 2, so a second call on the same enclave is refused.
    if (epoch <= enclave.epoch_floor)
        return base::refusal(fmt::format("E_ROLLBACK: candidate epoch {} <= floor {}", epoch, enclave.epoch_floor));
    // For epoch 2 the hashed text is zm-ota-epoch2.
    base::Blake3Hasher hasher;
    hasher.update(OTA_RANDOMNESS_PREFIX);
    hasher.update(fmt::format("{}", epoch));
    const base::Blake3Digest rnd = hasher.finalize();
    auto signature = mldsa65_sign(enclave.secret_key.span(), label, base::as_bytes(OTA_SIGNING_CONTEXT), rnd);
    if (!signature) return Result::failure(fmt::format("ML-DSA-65 sign error: {}", signature.error()));
    // Raised only after signing succeeds, so a signing error leaves the floor as it was.
    enclave.epoch_floor = epoch;
    EnclaveDiskState state;
    state.epoch_floor = epoch;
    state.pk_hex = base::hex_encode_lower(enclave.public_key);
    state.sk_hex = hex_encode_secret(enclave.secret_key.span());
    // The signature is handed out only once the raised floor is saved.
    if (auto saved = enclave_save_state(enclave.location, state); !saved) return saved.error_value();
    return std::move(*signature);
}

bool ota_bundle_verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                       std::span<const uint8_t> signature) {
    // A key or signature of the wrong size gives false, not an error.
    return mldsa65_verify(public_key, message, base::as_bytes(OTA_SIGNING_CONTEXT), signature);
}

}  // namespace hal
