// Direction of arrival on a uniform circular array: a 36-direction coherent scan for a
// source at a given azimuth with its peak-to-sidelobe ratio, a passive bistatic radar
// delay and the Doppler of a target at a given radial velocity.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rf {

struct DoaRadarReport {
    uint8_t elements = 0;                    // N after clamping to 3..8
    int32_t azimuth_deg = 0;                 // the true azimuth, 0..359
    int32_t velocity_mps = 0;                // after clamping to -120..120
    std::array<int32_t, 36> level_db_x10{};  // scan level of each 10-degree direction
    int32_t estimate_deg = 0;
    int32_t psl_db_x10 = 0;
    int32_t doppler_hz = 0;
    std::string line;
};

DoaRadarReport run_doa_radar(int16_t azimuth_deg, uint8_t elements, int16_t velocity_mps);

}  // namespace rf
