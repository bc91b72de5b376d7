// OTA bundle signing under the key store's anti-rollback epoch floor, and verification.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "hal/enclave.hpp"

namespace hal {

// The context string of every OTA signature: a signature made for another purpose with
// the same key does not verify as a bundle.
inline constexpr std::string_view OTA_SIGNING_CONTEXT = "zorvik-roza/ota-bundle/1";
static_assert(OTA_SIGNING_CONTEXT.size() == 24);
// The per-signature randomness is BLAKE3 of this prefix and the epoch in decimal, so a
// store, a label and an epoch always give the same signature.
inline constexpr std::string_view OTA_RANDOMNESS_PREFIX = "zm-ota-epoch";
static_assert(OTA_RANDOMNESS_PREFIX.size() == 12);
// Every bundle is signed at this epoch.
inline constexpr uint64_t OTA_CANDIDATE_EPOCH = 2;

using OtaBundleSignature = std::vector<uint8_t>;

// Refuses with "E_ROLLBACK: ..." when the candidate epoch does not rise above the floor;
// otherwise signs the label, raises the floor and saves the store.
base::Expected<OtaBundleSignature> enclave_sign_ota_bundle(Enclave& enclave, std::span<const uint8_t> label);

// True when the signature is a valid ML-DSA-65 signature of the message under the key
// and the OTA context.
bool ota_bundle_verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                       std::span<const uint8_t> signature);

}  // namespace hal
