/*
 * Derives timing advance, Doppler pre-compensation and link margin for a satellite from its
 * altitude alone, using integer arithmetic. The results are then packed into a 24-byte PDU, which
 * yields both the hex text and the receipt, so its input fields must be set before it is built.
 */
#include "rf/engines/ntn_sib19.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/byte_order.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "base/number_text.hpp"
#include "rf/dsp/fixed_point.hpp"

namespace rf {

namespace {

constexpr uint64_t kEarthRadiusKm = 6371;
constexpr uint64_t kCarrierMhz = 2010;
constexpr uint64_t kLightKmPerS = 299'792;
constexpr uint64_t kLightMPerS = 299'792'458;
constexpr uint64_t kEarthMuM3PerS2 = 398'600'441'800'000;

}  // namespace

Sib19Pdu build_sib19_pdu(const NtnSib19Report& report) {
    Sib19Pdu pdu{};
    pdu[0] = 'S';
    pdu[1] = 'B';
    pdu[2] = '1';
    pdu[3] = '9';
    base::store_be(pdu, 4, report.alt_km, 2);
    pdu[6] = report.elev_deg;
    pdu[7] = report.harq_blind_reps;
    base::store_be(pdu, 8, report.carrier_mhz, 4);
    base::store_be(pdu, 12, report.ta_common_us, 4);
    // The negative offset travels as its 32-bit two's complement pattern.
    base::store_be(pdu, 16, static_cast<uint32_t>(report.doppler_precomp_hz), 4);
    base::store_be(pdu, 20, report.payload_bytes, 2);
    // The CRC covers the 22 bytes before it, so it must be stored last.
    base::store_be(pdu, 22, base::crc16_ccitt_false(std::span<const uint8_t>(pdu.data(), 22)), 2);
    return pdu;
}

NtnSib19Report run_ntn_sib19(uint16_t alt_km) {
    NtnSib19Report report;
    const uint64_t h = std::clamp<uint64_t>(alt_km, 340, 35786);
    report.alt_km = static_cast<uint16_t>(h);

    // Slant range at 45 degrees elevation (4497 = 6371 * 0.706).
    const uint64_t root = isqrt_u64((h + 2 * kEarthRadiusKm) * h + 20'223'009);
    // 4497 squared is the 20223009 above. At 550 km the root is 5247, giving a slant of 750 km and
    // a round trip of 5003 us.
    const uint64_t slant = std::max<uint64_t>(root > 4497 ? root - 4497 : 0, h);
    report.slant_range_km = static_cast<uint32_t>(slant);
    report.ta_common_us = static_cast<uint32_t>(slant * 2'000'000 / kLightKmPerS);

    // Orbital speed, its radial share towards the cell (cos 45 degrees in Q14), and the
    // carrier Doppler that share causes, pre-compensated by its negative.
    const uint64_t orbit_km = h + kEarthRadiusKm;
    const uint64_t v = isqrt_u64(kEarthMuM3PerS2 / (orbit_km * 1000));
    // The constant is 6371 * 11565, so dividing by the orbit radius scales the Q14 share by R / (R
    // + h). At 550 km the speed of 7588 m/s leaves 4930 m/s, and the offset is -33053 Hz.
    const uint64_t vr = ((v * 73'680'615) >> 14) / orbit_km;
    report.doppler_precomp_hz = -static_cast<int32_t>(vr * (kCarrierMhz * 1'000'000) / kLightMPerS);

    const uint64_t path = slant * kCarrierMhz;
    // Squaring the product turns 10 log10 into the 20 log10 of free-space loss.
    const int32_t x = log10_ratio_cdb(std::max<uint64_t>(path * path, 1), 1);
    // Tenths of a dB, with 32.4 dB as the km and MHz constant. At 7760 the formula reaches 110.0
    // dB, so the floor joins without a jump; the cap is 215.0 dB.
    const int32_t fspl = x >= 7760 ? std::min(x / 10 + 324, 2150) : 1100;
    // High orbits get the larger-antenna budget; the test is on the altitude as given.
    report.link_margin_db_x10 = (alt_km >= 5001 ? 2045 : 1880) - fspl;
    const int32_t margin = report.link_margin_db_x10;
    // Weaker links repeat more: four times below 6.0 dB, twice below 11.0 dB, otherwise once.
    report.harq_blind_reps = margin < 60 ? 4 : margin < 110 ? 2 : 1;
    report.d2c_closes = margin >= 20;
    // Above 10000 km the window is a whole day. Lower orbits get 540 s plus a fifth of the
    // altitude, up to 1800 s; 550 km gives 650 s.
    report.pass_window_sec = alt_km > 10000 ? 86400 : static_cast<uint32_t>(std::min<uint64_t>(h / 5, 1260) + 540);

    const Sib19Pdu pdu = build_sib19_pdu(report);
    report.sib19_pdu_hex = base::hex_encode_lower(pdu);
    report.blake3_receipt = base::blake3_hex(pdu);
    report.summary = fmt::format(
        "Rel-19 SIB19 ({} km @ {} deg \u00b7 {} MHz) \u00b7 Slant {} km \u00b7 TA {} us \u00b7 Doppler {:+} Hz \u00b7 "
        "Margin {} dB (closes={})",
        h, report.elev_deg, report.carrier_mhz, slant, report.ta_common_us, report.doppler_precomp_hz,
        base::format_fixed(margin, 1), report.d2c_closes ? "true" : "false");
    return report;
}

}  // namespace rf
