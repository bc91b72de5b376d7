// 978 MHz UAT ADS-B frame: 24-bit ICAO address and the pressure altitude word.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

DissectedFrame dissect_uat(Bytes b) {
    const uint32_t icao = base::load_be24(b, 2);
    const uint32_t altitude_ft = uint32_t{base::load_be16(b, 14)} * 25;  // 25 ft steps, never negative

    std::vector<FrameField> fields{
        {"UAT Sync / Header", "0..2", "0xEA78"},
        {"24-bit ICAO", "2..5", fmt::format("0x{:06X}", icao)},
        {"Barometric Altitude", "14..16", fmt::format("{} ft", altitude_ft)},
    };
    return family_result("FAA 978 MHz UAT ADS-B Uplink/Report",
                         fmt::format("978 MHz UAT · ICAO 0x{:06X} · Pressure Alt {} ft", icao, altitude_ft),
                         std::move(fields), b, 403, 28, true);
}

}  // namespace rf::dissect
