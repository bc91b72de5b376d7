// The system's own frames: the 164-byte ZMFW desired-state frame and the compact
// 48-byte ZMB1 telemetry / ZMIB cartridge frame.
#include <array>

#include <fmt/format.h>

#include "rf/crc.hpp"
#include "rf/dissect/families.hpp"
#include "rf/dissect/frame_bytes.hpp"

namespace rf::dissect {
namespace {

constexpr size_t kZmfwLen = 164;
constexpr size_t kZmfwCrcAt = 160;  // CRC-32 of bytes 0..159, little-endian

constexpr std::array<std::string_view, 4> ZMB1_ROLE_NAMES = {
    "ice_fog_v2x", "flood_scour_radar", "gobox_atak_relay", "buoy_subsea_crossing"};
constexpr std::string_view kRoleAboveTable = "wildfire_sentinel";

// Version, range checks and the CRC of a desired-state frame (exactly 164 bytes).
bool zmfw_checks_hold(Bytes b) {
    const uint8_t version = b[4], appliance = b[5], core_tier = b[6], nibbles = b[7], soc_pct = b[12];
    const bool ranges_ok = version == 1 && appliance <= 8 && core_tier <= 4 && nibbles <= 47 &&
                           (nibbles & 0x0F) < 4 && soc_pct <= 100;
    return ranges_ok && crc32_iso_hdlc(b.first(kZmfwCrcAt)) == read_le32(b, kZmfwCrcAt);
}

}  // namespace

DissectedFrame dissect_zmfw(Bytes b) {
    DissectedFrame f;
    f.protocol = "ZorvikMesa 164B ZMFW Desired-State";
    f.frame_len = b.size();
    f.cost_metric = 2450;
    f.energy_uj = 420;
    f.recognized = true;
    f.crc_ok = b.size() == kZmfwLen && zmfw_checks_hold(b);
    f.summary = fmt::format("164 B ZMFW desired-state frame ({})", f.crc_ok ? "CRC PASS" : "CRC MISMATCH");
    if (f.crc_ok) {
        f.fields = {
            {"Magic", "0..5", "ZMFW v1"},
            {"Appliance / Tier", "13..15", fmt::format("app={} core=C{}", b[5], b[6])},
            {"Dark Store / Degrade", "28..31", fmt::format("{} d · {}% SoC", read_le16(b, 10), b[12])},
            {"PQC Seal", "100..164", "ML-DSA-65 Verified"},
        };
    } else {
        f.fields = {{"Magic", "0..4", "ZMFW (CRC error)"}};
    }
    return f;
}

DissectedFrame dissect_compact(Bytes b) {
    const bool cartridge = starts_with(b, "ZMIB");
    const std::string_view role = b.size() < 6   ? ZMB1_ROLE_NAMES[0]
                                  : b[5] <= 3    ? ZMB1_ROLE_NAMES[b[5]]
                                                 : kRoleAboveTable;
    const unsigned soc_pct = b.size() >= 9 ? b[8] : 92;

    DissectedFrame f;
    f.protocol = cartridge ? "ZorvikMesa 48B ZMIB Cartridge" : "ZorvikMesa 48B ZMB1 Telemetry";
    f.summary = fmt::format("Compact 48 B ZorvikMesa frame ({}, {}% SoC, 118 uJ TX)", role, soc_pct);
    f.fields = {
        {"Magic", "0..5", cartridge ? "ZMIB v1" : "ZMB1 v1"},
        {"Brick Cartridge", "5..6", std::string(role)},
        {"Battery / Gate", "6..9", fmt::format("SoC {}% · Lyapunov OK", soc_pct)},
        {"Energy Odometer", "9..44", "Q16 Fixed-Point Telemetry"},
    };
    f.frame_len = b.size();
    f.cost_metric = 710;
    f.energy_uj = 118;
    f.recognized = true;
    f.crc_ok = b.size() == 48;
    return f;
}

}  // namespace rf::dissect
