/*
 * Checks the SIB19 report that rf::run_ntn_sib19 derives from an altitude in km, and the 24-byte
 * message that rf::build_sib19_pdu packs from such a report. A table pins exact results, mainly at
 * the range limits and on both sides of altitudes where a rule changes. A second test reads the
 * packed message byte by byte. The last walks the whole 16-bit input range and compares against
 * formulas and bounds instead of stored values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "base/crc.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "rf/engines/ntn_sib19.hpp"

namespace {
namespace ntn_sib19_test {

// One input altitude and the report expected for it. alt_in is what the caller passes, alt what
// the report shows after clamping to 340..35786.
struct NtnSib19Case {
    uint16_t alt_in, alt;
    // Slant range in km and the timing advance derived from it: the round trip at 299792 km/s in
    // whole microseconds, so 750 * 2000000 / 299792 = 5003.
    uint32_t slant, ta;
    // Doppler is signed and in Hz; margin is in tenths of a dB, so 321 prints as 32.1 dB.
    int32_t doppler, margin;
    // Seconds: a fifth of the altitude, capped at 1260, plus 540. 550 km gives 110 + 540 = 650,
    // and 10000 km hits the cap with 1800.
    uint32_t pass_window;
    // In pdu_hex of the first row, 0226 is 550 km, 2d is 45 degrees, 000007da is 2010 MHz,
    // 0000138b is 5003 us and ffff7ee3 is -33053 Hz; the last two bytes are the CRC.
    std::string_view pdu_hex, receipt, summary;
};

constexpr NtnSib19Case kNtnSib19Cases[] = {
    {550, 550, 750, 5003, -33053, 321, 650, "5342313902262d01000007da0000138bffff7ee30030ae43",
     "8310c740ac5fa6401a96540a7056c29e75ebf16cabc699b43c8a31f73c044218",
     "Rel-19 SIB19 (550 km @ 45 deg · 2010 MHz) · Slant 750 km · TA 5003 us · Doppler -33053 Hz · Margin 32.1 dB "
     "(closes=true)"},
    // Below the range behaves as 340 km.
    {0, 340, 469, 3128, -34616, 362, 608, "5342313901542d01000007da00000c38ffff78c800304adc",
     "5f8e5c2adab11f3730e9e1bde8a4a9abd51dfc8b966301168e0922e301fba25d",
     "Rel-19 SIB19 (340 km @ 45 deg · 2010 MHz) · Slant 469 km · TA 3128 us · Doppler -34616 Hz · Margin 36.2 dB "
     "(closes=true)"},
    {340, 340, 469, 3128, -34616, 362, 608, "5342313901542d01000007da00000c38ffff78c800304adc",
     "5f8e5c2adab11f3730e9e1bde8a4a9abd51dfc8b966301168e0922e301fba25d",
     "Rel-19 SIB19 (340 km @ 45 deg · 2010 MHz) · Slant 469 km · TA 3128 us · Doppler -34616 Hz · Margin 36.2 dB "
     "(closes=true)"},
    // 5000 still uses the low-orbit budget, 5001 the high one.
    {5000, 5000, 5940, 39627, -15695, 141, 1540, "5342313913882d01000007da00009acbffffc2b1003072f2",
     "6f85c0585b881645e34e5251662444e2e62af490d2c8bb4c9e4a90dfd4b6bf8a",
     "Rel-19 SIB19 (5000 km @ 45 deg · 2010 MHz) · Slant 5940 km · TA 39627 us · Doppler -15695 Hz · Margin 14.1 dB "
     "(closes=true)"},
    {5001, 5001, 5941, 39634, -15695, 306, 1540, "5342313913892d01000007da00009ad2ffffc2b100307ea7",
     "510d31ceb744b31d460ab57f3e4743b1c847d415ac10ceac722609fe9dc07762",
     "Rel-19 SIB19 (5001 km @ 45 deg · 2010 MHz) · Slant 5941 km · TA 39634 us · Doppler -15695 Hz · Margin 30.6 dB "
     "(closes=true)"},
    // 10000 keeps the altitude-based pass window, 10001 is treated as geostationary.
    {10000, 10000, 11239, 74978, -9084, 251, 1800, "5342313927102d01000007da000124e2ffffdc840030f091",
     "692719edd50d8b2e9d91f467806be738be65d400670b784a2f08c5e97c9068e5",
     "Rel-19 SIB19 (10000 km @ 45 deg · 2010 MHz) · Slant 11239 km · TA 74978 us · Doppler -9084 Hz · Margin 25.1 dB "
     "(closes=true)"},
    {10001, 10001, 11240, 74985, -9084, 251, 86400, "5342313927112d01000007da000124e9ffffdc840030ab5c",
     "c89c243fd89cecf0f2ae9a2ad3f69fdb8049be7ee03b0a0df286c092a5255806",
     "Rel-19 SIB19 (10001 km @ 45 deg · 2010 MHz) · Slant 11240 km · TA 74985 us · Doppler -9084 Hz · Margin 25.1 dB "
     "(closes=true)"},
    {35786, 35786, 37417, 249619, -2192, 146, 86400, "534231398bca2d01000007da0003cf13fffff7700030328b",
     "39d92b4b8bc51f711fd3c75d3b4e1b52e0607fd31490cb792d110be8fc0c838a",
     "Rel-19 SIB19 (35786 km @ 45 deg · 2010 MHz) · Slant 37417 km · TA 249619 us · Doppler -2192 Hz · Margin 14.6 dB "
     "(closes=true)"},
    {65535, 35786, 37417, 249619, -2192, 146, 86400, "534231398bca2d01000007da0003cf13fffff7700030328b",
     "39d92b4b8bc51f711fd3c75d3b4e1b52e0607fd31490cb792d110be8fc0c838a",
     "Rel-19 SIB19 (35786 km @ 45 deg · 2010 MHz) · Slant 37417 km · TA 249619 us · Doppler -2192 Hz · Margin 14.6 dB "
     "(closes=true)"},
};

TEST(NtnSib19, Table) {
    for (const auto& c : kNtnSib19Cases) {
        // Names the input altitude in a failure, since the EXPECT lines do not stop the loop and
        // several rows may fail.
        SCOPED_TRACE(c.alt_in);
        const auto r = rf::run_ntn_sib19(c.alt_in);
        EXPECT_EQ(r.alt_km, c.alt);
        EXPECT_EQ(r.slant_range_km, c.slant);
        EXPECT_EQ(r.ta_common_us, c.ta);
        EXPECT_EQ(r.doppler_precomp_hz, c.doppler);
        EXPECT_EQ(r.link_margin_db_x10, c.margin);
        EXPECT_EQ(r.pass_window_sec, c.pass_window);
        EXPECT_EQ(r.harq_blind_reps, 1);
        EXPECT_TRUE(r.d2c_closes);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.compliance_code, "PASS");
        EXPECT_EQ(r.carrier_mhz, 2010u);
        EXPECT_EQ(r.payload_bytes, 48);
        EXPECT_EQ(r.elev_deg, 45);
        EXPECT_EQ(r.sib19_pdu_hex, c.pdu_hex);
        EXPECT_EQ(r.blake3_receipt, c.receipt);
        // The receipt covers the raw message bytes, not their hex text, so the hex is turned back
        // into bytes before hashing.
        EXPECT_EQ(r.blake3_receipt, base::blake3_hex(base::hex_text_to_bytes_lenient(c.pdu_hex)));
        EXPECT_EQ(r.summary, c.summary);
    }
}

TEST(NtnSib19, PduLayout) {
    const auto r = rf::run_ntn_sib19(550);
    const auto pdu = rf::build_sib19_pdu(r);
    // The tag has no terminating zero in the message, so the view is given its length of 4.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(pdu.data()), 4), "SB19");
    // Multi-byte fields are big-endian: 0x02 and 0x26 join to 0x0226 = 550.
    EXPECT_EQ((pdu[4] << 8) | pdu[5], 550);
    EXPECT_EQ(pdu[6], 45);
    EXPECT_EQ(pdu[7], 1);
    // Two's complement Doppler, big-endian.
    EXPECT_EQ(pdu[16], 0xFF);
    EXPECT_EQ(pdu[17], 0xFF);
    // -33053 lies below the 16-bit minimum of -32768, hence the four-byte field: 0xFFFF7EE3, whose
    // low half is checked here.
    EXPECT_EQ((pdu[18] << 8) | pdu[19], 0x7EE3);
    // The CRC covers the first 22 bytes and is stored behind them, high byte first; a field
    // changed after the CRC was computed would fail here.
    EXPECT_EQ(base::crc16_ccitt_false(std::span<const uint8_t>(pdu.data(), 22)), (pdu[22] << 8) | pdu[23]);
}

TEST(NtnSib19, EveryAltitude) {
    // The counter is wider than the input type because a uint16_t would wrap from 65535 to 0 and
    // the loop would never end.
    for (uint32_t alt = 0; alt <= 65535; ++alt) {
        const auto r = rf::run_ntn_sib19(static_cast<uint16_t>(alt));
        const auto pdu = rf::build_sib19_pdu(r);
        // The timing product needs 64 bits: 37417 * 2000000 is far above the 32-bit limit. The
        // 86400 s window is chosen by the altitude as passed in, while the shorter one is computed
        // from the clamped altitude, so an input of 0 gives 340 / 5 + 540 = 608.
        if (r.alt_km < 340 || r.alt_km > 35786 || r.slant_range_km < r.alt_km ||
            r.ta_common_us != uint64_t{r.slant_range_km} * 2'000'000 / 299'792 || r.doppler_precomp_hz >= 0 ||
            r.link_margin_db_x10 < 140 || r.link_margin_db_x10 > 370 || r.harq_blind_reps != 1 || !r.d2c_closes ||
            r.pass_window_sec != (alt > 10000 ? 86400u : (r.alt_km / 5 < 1260 ? r.alt_km / 5 : 1260) + 540u) ||
            r.sib19_pdu_hex != base::hex_encode_lower(pdu) || r.blake3_receipt != base::blake3_hex(pdu) ||
            base::crc16_ccitt_false(std::span<const uint8_t>(pdu.data(), 22)) != ((pdu[22] << 8) | pdu[23])) {
            // One message and an early return keep a broken formula from printing tens of
            // thousands of failures.
            ADD_FAILURE() << "altitude " << alt;
            return;
        }
    }
}

}  // namespace ntn_sib19_test
}  // namespace
