// Reconfigurable intelligent surface: a 256-element, 2-bit surface redirecting a wave
// arriving at -20 degrees towards 35 degrees, with a beam scan that finds where it points.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rf {

struct RisReport {
    std::array<uint8_t, 64> phase_map_64{};  // quarter-turn states, 8 rows of 8 columns
    std::string blake3_receipt;
    std::string summary;
    uint16_t elements = 0;
    int16_t incidence_deg = 0;
    int16_t target_deg = 0;
    int16_t steer_deg = 0;
    uint16_t power_mw = 0;
    bool ok = false;
    uint8_t phase_bits = 0;
    int32_t nlos_gain_db_x10 = 0;
};

// The 2-bit phase (0, 90, 180 or 270 degrees) of each surface column.
std::array<int32_t, 16> ris_column_phases_deg();

RisReport run_ris_steering();

}  // namespace rf
