/*
 * Makes an ML-DSA-65 key pair and signature from fixed inputs, writes them with those inputs to a
 * JSON file, and has a Node script judge them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/bytes.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "hal/mldsa.hpp"
#include "hal/ota.hpp"
#include "support/run_exe.hpp"

namespace {
namespace mldsa_noble_test {

// Node with @noble/post-quantum judges our ML-DSA-65: same keys from the seed, the same
// signature from the same context and randomness, and verification both ways.
TEST(MlDsaIndependent, NobleAgreesByteForByte) {
    const base::Blake3Digest seed = base::blake3_digest(std::string_view("zorvik-hal-self-test-v1"));
    const auto pair = hal::mldsa65_keygen(seed);
    // Signing takes its randomness as an argument; a fixed value makes the signature repeatable,
    // which a byte-for-byte comparison needs.
    const base::Blake3Digest rnd = base::blake3_digest(std::string_view("zm-ota-epoch2"));
    const std::string_view message = "corridor-firmware-v2";
    const auto signature = hal::mldsa65_sign(pair.secret_key.span(), base::as_bytes(message),
                                             base::as_bytes(hal::OTA_SIGNING_CONTEXT), rnd);
    ASSERT_TRUE(signature) << signature.error();

    testsupport::TempDir tmp;
    const auto vectors = tmp / "vectors.json";
    nlohmann::json j;
    j["seed"] = base::hex_encode_lower(seed);
    j["public_key"] = base::hex_encode_lower(pair.public_key);
    j["secret_key"] = base::hex_encode_lower(pair.secret_key.span());
    j["rnd"] = base::hex_encode_lower(rnd);
    j["signature"] = base::hex_encode_lower(*signature);
    j["context"] = std::string(hal::OTA_SIGNING_CONTEXT);
    j["message"] = std::string(message);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Node opens it.
    std::ofstream(vectors) << j.dump();

    testsupport::RunOptions options;
    // env looks node up on the PATH, so the test needs it installed there.
    options.program = "/usr/bin/env";
    const auto r = testsupport::run_cli(
        {"node", std::string(ZORVIK_SOURCE_DIR) + "/tests/hal/mldsa_noble_check.mjs", vectors.string()}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The exact output is checked too, so a script that exits with 0 without reaching its verdict
    // does not pass.
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

}  // namespace mldsa_noble_test
}  // namespace
