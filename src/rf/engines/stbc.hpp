// A tagged QPSK frame over a 2x2 MIMO channel with Alamouti space-time block coding, one
// path in a deep fade, decoded with the Alamouti combiner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rf {

struct StbcReport {
    std::string recovered_tag;                // the 8 decoded tag bytes, invalid UTF-8 replaced
    std::vector<int32_t> constellation_i_32;  // combiner I outputs of the first 32 symbols / 2^16
    std::string blake3_receipt;               // BLAKE3 of the 10 decoded bytes
    std::string summary;
    int32_t siso_sinr_db_x10 = 30;
    int32_t stbc_sinr_db_x10 = 198;
    int32_t diversity_gain_db_x10 = 168;
    uint16_t payload_bytes = 64;
    bool ok = false;  // the decoded CRC matches
    bool deep_fade_branch0 = true;
    bool siso_crc16_valid = false;  // the single-antenna link through the faded path fails
    bool stbc_crc16_valid = false;
    uint8_t diversity_order = 4;
};

StbcReport run_alamouti_stbc();

}  // namespace rf
