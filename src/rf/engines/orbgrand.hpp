// ORBGRAND decoding of one extended (16,11) Hamming codeword with corrupted soft values,
// set beside the finite-blocklength (PPV) bound on the achievable rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rf {

struct OrbgrandReport {
    std::string title = "ORBGRAND Universal (16,11,4) + PPV Finite-Blocklength";
    std::vector<int32_t> llr_abs_16;  // soft-value magnitudes after corruption, codeword order
    std::string blake3_receipt;       // BLAKE3 of the machine line
    std::string summary;
    uint32_t energy_pj_per_bit = 0;  // 3 * queries + 12
    uint32_t info_bits = 384;
    uint32_t blocklength_bits = 0;      // n
    uint32_t capacity_milli_bpcu = 0;   // C
    uint32_t ppv_rate_milli_bpcu = 0;   // R*
    uint32_t code_rate_milli_bpcu = 0;  // 384000 / n
    uint16_t queries = 0;               // codeword tests, the hard decision counted as the first (1..256)
    uint16_t message = 48;
    bool ok = false;       // the decoder returned the transmitted codeword
    bool decoded = false;  // the decoder found some codeword within its budget
    uint8_t flips = 0;     // flip count used (at most 16)
    uint8_t rate_pct = 0;  // after clamping to 25..90
    uint8_t gap_pct = 0;   // how far R* lies below C, 0..99
    bool rate_achievable = false;
};

// The machine line the receipt covers: "orbgrand|48|{rate}|80|{flips}|{queries}|{R*}".
std::string orbgrand_machine_line(const OrbgrandReport& report);

// flips above 16 are treated as 16 (there are only 16 positions to corrupt); flips 0
// still corrupts the least reliable position.
OrbgrandReport run_orbgrand_ppv(uint8_t rate_pct, uint8_t flips);

}  // namespace rf
