// Joint sensing and communication on one 16x16 OFDM grid: a short QPSK frame with a CRC
// is decoded from the same grid from which a moving target's range and velocity are
// estimated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rf {

struct IsacReport {
    std::string recovered_tag;              // the 8 decoded frame bytes, invalid UTF-8 replaced
    std::vector<int32_t> range_doppler_64;  // coarse map, index 8 * velocity + range
    std::string blake3_receipt;             // BLAKE3 of the machine line
    std::string summary;
    uint32_t target_range_dm_in = 0;  // after clamping to 40..600
    int32_t target_vel_dms_in = -45;
    uint32_t est_range_dm = 0;
    int32_t est_vel_dms = 0;
    uint32_t crlb_range_mm = 636;
    uint32_t evm_pct_x10 = 0;
    bool ok = false;  // the frame decoded with a matching CRC
    bool comm_crc16_valid = false;
    uint8_t subcarriers = 32;
    uint8_t joint_efficiency_gain_pct = 42;
};

// The machine line the receipt covers: "isac|{range}|{vel}|{crc valid}|{evm}|636".
std::string isac_machine_line(const IsacReport& report);

IsacReport run_isac_6g(uint32_t range_dm);

}  // namespace rf
