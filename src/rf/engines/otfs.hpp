// OTFS delay-Doppler scenario: an 8x8 frame over a four-path channel at a given Doppler,
// compared with plain OFDM under the same Doppler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rf {

struct OtfsReport {
    std::vector<int32_t> grid;   // 64 delay-Doppler cells, row-major (8*delay + doppler), 12..1000
    std::string blake3_receipt;  // BLAKE3 of the machine line
    std::string summary;
    uint32_t doppler_hz = 0;  // after clamping to 0..60000
    uint32_t snr_db_x10 = 150;
    int32_t otfs_sinr_db_x10 = 0;
    int32_t ofdm_sinr_db_x10 = 0;
    int32_t gain_db_x10 = 0;  // OTFS minus OFDM
    uint16_t otfs_ber_pct_x10 = 4;
    uint16_t ofdm_ber_pct_x10 = 0;
    bool ok = true;
    uint8_t taps = 4;
};

// The machine line the receipt covers: "otfs|{doppler}|{taps}|{otfs sinr}|{ofdm sinr}".
std::string otfs_machine_line(const OtfsReport& report);

OtfsReport run_otfs_dd(int32_t doppler_hz);

}  // namespace rf
