// BLE 1M advertising PDU behind the advertising access address 0x8E89BED6.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

// b[4] is the PDU header byte (shown whole, not only its type bits), b[5] the payload length.
DissectedFrame dissect_ble(Bytes b) {
    const unsigned header = byte_at(b, 4), payload_len = byte_at(b, 5);
    return family_result("BLE 1M Advertising PDU",
                         fmt::format("BLE ADV_IND PDU (AA 0x8E89BED6, payload {} B)", payload_len),
                         {
                             {"Access Address", "0..4", "0x8E89BED6"},
                             {"PDU Header", "4..6", fmt::format("Type 0x{:02X} · Len {}", header, payload_len)},
                             {"Payload", "6..", "Corridor Tag / Pole QR Discovery"},
                         },
                         b, 328, 28, true);
}

}  // namespace rf::dissect
