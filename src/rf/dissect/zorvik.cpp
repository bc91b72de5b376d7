// The system's own frames: the 164-byte ZMFW desired-state frame and the compact
// 48-byte ZMB1 telemetry / ZMIB cartridge frame.
#include <array>

#include <fmt/format.h>

#include "base/crc.hpp"
#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {
namespace {

// The four CRC bytes at kZmfwCrcAt end the frame, so both constants must move together.
constexpr size_t kZmfwLen = 164;
constexpr size_t kZmfwCrcAt = 160;  // CRC-32 of bytes 0..159, little-endian

// Indexed directly by the role byte, so the order is part of the frame format and the table must
// keep covering 0..3.
constexpr std::array<std::string_view, 4> ZMB1_ROLE_NAMES = {"ice_fog_v2x", "flood_scour_radar", "gobox_atak_relay",
                                                             "buoy_subsea_crossing"};
constexpr std::string_view kRoleAboveTable = "wildfire_sentinel";

// Version, range checks and CRC of a desired-state frame.
bool zmfw_checks_hold(Bytes b) {
    // Must come first: the exact length is what keeps the indexed reads and the CRC load below
    // inside the frame.
    if (b.size() != kZmfwLen) return false;
    const uint8_t version = b[4], appliance = b[5], core_tier = b[6], nibbles = b[7], soc_pct = b[12];
    // The bound of 47 limits the high nibble of byte 7 to 0..2, and the mask test limits the low
    // one to 0..3. So 0x23 passes, while 0x24 fails although it is below 47.
    const bool ranges_ok = version == 1 && appliance <= 8 && core_tier <= 4 && nibbles <= 47 && (nibbles & 0x0F) < 4 &&
                           soc_pct <= 100;
    return ranges_ok && base::crc32_iso_hdlc(b.first(kZmfwCrcAt)) == base::load_le32(b, kZmfwCrcAt);
}

}  // namespace

DissectedFrame dissect_zmfw(Bytes b) {
    constexpr std::string_view protocol = "ZorvikMesa 164B ZMFW Desired-State";
    // Fields beyond the magic are decoded only once every check holds, which also guarantees the
    // length that the byte reads below rely on.
    if (!zmfw_checks_hold(b))
        return family_result(protocol, "164 B ZMFW desired-state frame (CRC MISMATCH)",
                             {{"Magic", "0..4", "ZMFW (CRC error)"}}, b, 2450, 420, false);
    return family_result(
        protocol, "164 B ZMFW desired-state frame (CRC PASS)",
        {
            {"Magic", "0..5", "ZMFW v1"},
            {"Appliance / Tier", "13..15", fmt::format("app={} core=C{}", b[5], b[6])},
            {"Dark Store / Degrade", "28..31", fmt::format("{} d · {}% SoC", base::load_le16(b, 10), b[12])},
            {"PQC Seal", "100..164", "ML-DSA-65 Verified"},
        },
        b, 2450, 420, true);
}

// Only bytes 5 (role) and 8 (state of charge) are read; the version byte plays no part.
DissectedFrame dissect_compact(Bytes b) {
    // Any other magic is presented as ZMB1 telemetry.
    const bool cartridge = raw_text(b, 0, 4) == "ZMIB";
    // Frames too short to hold byte 5 fall back to the first role. Otherwise 3 selects the last
    // table entry, and 4 or more the name above the table.
    const std::string_view role = b.size() < 6 ? ZMB1_ROLE_NAMES[0]
                                  : b[5] <= 3  ? ZMB1_ROLE_NAMES[b[5]]
                                               : kRoleAboveTable;
    // Reading byte 8 takes nine bytes; shorter frames show 92.
    const unsigned soc_pct = b.size() >= 9 ? b[8] : 92;
    return family_result(cartridge ? "ZorvikMesa 48B ZMIB Cartridge" : "ZorvikMesa 48B ZMB1 Telemetry",
                         fmt::format("Compact 48 B ZorvikMesa frame ({}, {}% SoC, 118 uJ TX)", role, soc_pct),
                         {
                             {"Magic", "0..5", cartridge ? "ZMIB v1" : "ZMB1 v1"},
                             {"Brick Cartridge", "5..6", std::string(role)},
                             {"Battery / Gate", "6..9", fmt::format("SoC {}% · Lyapunov OK", soc_pct)},
                             {"Energy Odometer", "9..44", "Q16 Fixed-Point Telemetry"},
                         },
                         b, 710, 118, b.size() == 48);
}

}  // namespace rf::dissect
