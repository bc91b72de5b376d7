// Mode S downlink format 17: the ADS-B extended squitter.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

// The parity bytes are shown, not checked.
DissectedFrame dissect_adsb(Bytes b) {
    // The low three bits of byte 0 are CA; the upper five, the downlink format, are dropped: 0x8D
    // gives 5.
    const unsigned capability = byte_at(b, 0) & 0x07;
    // The top five bits of the first ME byte: 0x58 >> 3 = 11.
    const unsigned type_code = byte_at(b, 4) >> 3;
    const uint32_t icao = base::load_be24(b, 1);
    // DF 17 is fixed text here, not read from byte 0, so the result holds only for frames already
    // recognised as DF17.
    return family_result("ADS-B Mode-S Extended Squitter (DF17)",
                         fmt::format("1090 MHz DF17 ADS-B · ICAO {:06X} · Type Code {}", icao, type_code),
                         {
                             {"DF / CA", "0..1", fmt::format("DF=17 (Extended) · CA={}", capability)},
                             {"ICAO Address", "1..4", fmt::format("0x{:06X}", icao)},
                             {"ME Type Code", "4..11", fmt::format("TC={}", type_code)},
                             {"PI CRC Parity", "11..14", fmt::format("0x{:06X}", base::load_be24(b, 11))},
                         },
                         b, 120, 14, true);
}

}  // namespace rf::dissect
