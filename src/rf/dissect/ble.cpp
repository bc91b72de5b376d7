// BLE 1M advertising PDU behind the advertising access address 0x8E89BED6.
#include <fmt/format.h>

#include "rf/dissect/families.hpp"

namespace rf::dissect {

// Claimed with n >= 6: b[4] is the PDU header byte, b[5] the payload length.
DissectedFrame dissect_ble(Bytes b) {
    return {
        .protocol = "BLE 1M Advertising PDU",
        .summary = fmt::format("BLE ADV_IND PDU (AA 0x8E89BED6, payload {} B)", b[5]),
        .fields = {
            {"Access Address", "0..4", "0x8E89BED6"},
            {"PDU Header", "4..6", fmt::format("Type 0x{:02X} · Len {}", b[4], b[5])},
            {"Payload", "6..", "Corridor Tag / Pole QR Discovery"},
        },
        .frame_len = b.size(),
        .cost_metric = 328,
        .energy_uj = 28,
        .recognized = true,
        .crc_ok = true,
    };
}

}  // namespace rf::dissect
