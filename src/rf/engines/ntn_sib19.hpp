// Non-terrestrial-network cell broadcast (SIB19) quantities for a satellite seen at 45
// degrees elevation: slant range, common timing advance, Doppler pre-compensation and
// link margin, packed into a 24-byte PDU.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rf {

struct NtnSib19Report {
    std::string compliance_code = "PASS";
    std::string sib19_pdu_hex;   // the 24-byte PDU, 48 lowercase hex digits
    std::string blake3_receipt;  // BLAKE3 of the 24 PDU bytes
    std::string summary;
    uint32_t carrier_mhz = 2010;
    uint32_t slant_range_km = 0;
    uint32_t ta_common_us = 0;
    int32_t doppler_precomp_hz = 0;
    uint32_t pass_window_sec = 0;
    int32_t link_margin_db_x10 = 0;
    uint16_t alt_km = 0;  // after clamping to 340..35786
    uint16_t payload_bytes = 48;
    bool ok = true;
    bool d2c_closes = false;  // direct-to-cell margin at least 2.0 dB
    uint8_t elev_deg = 45;
    uint8_t harq_blind_reps = 1;  // 1, 2 or 4
};

// "SB19", altitude, elevation, repetitions, carrier, timing advance, Doppler, payload
// size and a CRC-16/CCITT-FALSE over the first 22 bytes; fields big-endian.
using Sib19Pdu = std::array<uint8_t, 24>;
Sib19Pdu build_sib19_pdu(const NtnSib19Report& report);

NtnSib19Report run_ntn_sib19(uint16_t alt_km);

}  // namespace rf
