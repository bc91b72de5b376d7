// Sub-Nyquist compressive spectrum sensing: orthogonal matching pursuit over a 64-bin
// spectrum with three active tones, observed through M random +-1 projections.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rf {

struct OmpReport {
    std::array<uint8_t, 3> expected_bins{};
    std::array<uint8_t, 3> recovered_bins{};
    std::array<int32_t, 64> reconstructed_psd_64{};
    std::string blake3_receipt;
    std::string summary;
    int32_t snr_db_x10 = 0;
    uint16_t compression_ratio_x10 = 0;
    bool ok = false;
    bool exact_support_match = false;
    uint8_t n_bins = 0;
    uint8_t m_measurements = 0;
    uint8_t active_tones = 0;
    uint8_t adc_energy_savings_pct = 0;
};

// M = measurements clamped to 16..48.
OmpReport run_omp_sparse(uint8_t measurements);

}  // namespace rf
