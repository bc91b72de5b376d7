// Wireless M-Bus SND-NR telegram: L and C fields, manufacturer, serial, version, medium.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {
namespace {

// Codes without an entry share the generic label, so callers get printable text for every medium
// byte.
std::string_view wmbus_medium_name(uint8_t medium) {
    switch (medium) {
        case 2:
            return "Electricity";
        case 3:
            return "Gas";
        case 4:
            return "Heat";
        case 7:
            return "Water";
        default:
            return "Utility Meter";
    }
}

// The manufacturer word packs three letters in five bits each, 'A' being 1.
std::string manufacturer_letters(uint16_t m) {
    // The mask drops the letters still sitting above the wanted five bits: 0x0443 splits into 1, 2
    // and 3, giving "ABC". A zero group gives '@'.
    const auto letter = [](unsigned v) { return static_cast<char>((v & 31) | 64); };
    return {letter(m >> 10), letter(m >> 5), letter(m)};
}

}  // namespace

// The multi-byte fields load little-endian, and hex formatting keeps decimal-coded digits
// readable: bytes 78 56 34 12 print as serial 12345678. Version (byte 8) precedes medium (byte 9)
// in the frame, although the text names the medium first.
DissectedFrame dissect_wmbus(Bytes b) {
    const std::string letters = manufacturer_letters(base::load_le16(b, 2));
    const uint32_t serial = base::load_le32(b, 4);
    const unsigned version = byte_at(b, 8);
    const std::string_view medium = wmbus_medium_name(byte_at(b, 9));

    std::vector<FrameField> fields{
        {"L / C Field", "0..2", fmt::format("L={} B · C=0x44 (SND-NR)", byte_at(b, 0))},
        {"Manufacturer / ID", "2..8", fmt::format("{} · 0x{:08X}", letters, serial)},
        {"Medium / Version", "8..10", fmt::format("{} (v{})", medium, version)},
    };
    return family_result(
        "EN 13757-4 Wireless M-Bus (wM-Bus)",
        fmt::format("wM-Bus SND-NR · Mfg {} · Serial {:08X} · {} v{}", letters, serial, medium, version),
        std::move(fields), b, per_byte(244, b), 52, true);
}

}  // namespace rf::dissect
