// Frequency-hopping hop set for the 902-928 MHz ISM band (64 channels of 400 kHz from
// 902.2 MHz) that escapes a fixed narrow-band jammer at 915 MHz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rf {

struct FhssReport {
    std::string compliance_code;             // "PASS_PART15_247" or "WARN_HOP_COUNT"
    std::vector<uint32_t> hop_freqs_khz_64;  // the first 64 hops (fewer when fewer were made)
    std::string blake3_receipt;              // BLAKE3 of the stored hops, u32 little-endian each
    std::string summary;
    uint32_t jammer_center_khz = 915000;
    uint32_t jammer_bw_khz = 2000;
    int32_t processing_gain_db_x10 = 0;
    uint16_t seed = 11547;  // reported only
    uint16_t num_hops = 0;  // after capping at 128
    uint16_t jammer_hits_raw = 0;
    uint16_t jammer_hits_after = 0;
    bool ok = false;  // no hop left on the jammer and at least 50 channels used
    bool e0406_guard_clean = true;
    bool part15_247_compliant = false;
    uint8_t unique_channels = 0;
    uint8_t jammer_avoided_pct = 0;
};

FhssReport run_fhss_alamouti(uint16_t hops);

}  // namespace rf
