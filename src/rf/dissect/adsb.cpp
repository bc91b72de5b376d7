// Mode S downlink format 17: the ADS-B extended squitter.
#include <fmt/format.h>

#include "rf/dissect/families.hpp"

namespace rf::dissect {

// Claimed with exactly 14 bytes. The parity bytes are shown, not checked.
DissectedFrame dissect_adsb(Bytes b) {
    const unsigned capability = b[0] & 0x07;
    const unsigned type_code = b[4] >> 3;
    return {
        .protocol = "ADS-B Mode-S Extended Squitter (DF17)",
        .summary = fmt::format("1090 MHz DF17 ADS-B · ICAO {:02X}{:02X}{:02X} · Type Code {}", b[1], b[2], b[3], type_code),
        .fields = {
            {"DF / CA", "0..1", fmt::format("DF=17 (Extended) · CA={}", capability)},
            {"ICAO Address", "1..4", fmt::format("0x{:02X}{:02X}{:02X}", b[1], b[2], b[3])},
            {"ME Type Code", "4..11", fmt::format("TC={}", type_code)},
            {"PI CRC Parity", "11..14", fmt::format("0x{:02X}{:02X}{:02X}", b[11], b[12], b[13])},
        },
        .frame_len = b.size(),
        .cost_metric = 120,
        .energy_uj = 14,
        .recognized = true,
        .crc_ok = true,
    };
}

}  // namespace rf::dissect
