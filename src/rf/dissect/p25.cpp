// APCO P25 Phase 1 frame: 48-bit sync, network access code, data unit id, talkgroup.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {
namespace {

// Takes the low nibble of byte 7, so values run from 0 to 15; those without a case get the neutral
// name instead of failing the frame.
std::string_view p25_data_unit_name(uint8_t duid) {
    switch (duid) {
        case 0:
            return "HDU (Header Data)";
        case 3:
            return "TDU (Terminator)";
        case 5:
            return "LDU1 (Voice)";
        case 7:
            return "TSBK (Trunk Signalling)";
        default:
            return "Data Unit";
    }
}

}  // namespace

DissectedFrame dissect_p25(Bytes b) {
    // The 12-bit code spans byte 6 and the high nibble of byte 7, whose low nibble is the data
    // unit id. Bytes 29 30 give NAC 0x293 and id 0, the header unit.
    const unsigned nac = (unsigned{byte_at(b, 6)} << 4) | (byte_at(b, 7) >> 4);
    const std::string_view unit = p25_data_unit_name(byte_at(b, 7) & 0x0F);
    const uint16_t talkgroup = base::load_be16(b, 8);

    std::vector<FrameField> fields{
        {"48-bit Frame Sync", "0..6", "0x5575F5FF77FF"},
        {"NAC / DUID", "6..8", fmt::format("NAC=0x{:03X} · {}", nac, unit)},
        {"Talkgroup ID", "8..10", fmt::format("{} (Public-Safety Interop)", talkgroup)},
    };
    // Airtime grows with the frame, 16 bytes giving 13328, while energy is a constant.
    return family_result("APCO P25 Phase 1 Trunked Frame",
                         fmt::format("P25 NAC 0x{:03X} · {} · TGID {}", nac, unit, talkgroup), std::move(fields), b,
                         per_byte(833, b), 74, true);
}

}  // namespace rf::dissect
