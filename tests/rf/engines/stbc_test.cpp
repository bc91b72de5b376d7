/*
 * Checks the 2x2 Alamouti run against known answers: the recovered tag and CRC verdicts, the SINR
 * figures, the receipt and the first 32 constellation values. The expected frame is rebuilt here
 * from the tag and its CRC, so the receipt and the signs are tied to the sent bytes as well as to
 * stored constants.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "rf/engines/stbc.hpp"

namespace {
namespace stbc_test {

TEST(Stbc, DecodesTheTaggedFrame) {
    const auto r = rf::run_alamouti_stbc();
    EXPECT_EQ(r.recovered_tag, "ZMSTBC2X");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.stbc_crc16_valid);
    EXPECT_FALSE(r.siso_crc16_valid);
    EXPECT_TRUE(r.deep_fade_branch0);
    EXPECT_EQ(r.siso_sinr_db_x10, 30);
    EXPECT_EQ(r.stbc_sinr_db_x10, 198);
    // The gain is the difference of the two SINRs in tenths of a dB: 198 - 30 = 168, printed as
    // +16.8 dB.
    EXPECT_EQ(r.diversity_gain_db_x10, 168);
    EXPECT_EQ(r.payload_bytes, 64);
    EXPECT_EQ(r.diversity_order, 4);
    EXPECT_EQ(r.summary, "2x2 Alamouti STBC · Order-4 Div · Tag=ZMSTBC2X CRC=true (SISO=false) · +16.8 dB div gain");

    // The receipt covers the 10 decoded bytes: the tag and its CRC, high byte first.
    const uint16_t crc = base::crc16_ccitt_false(base::as_bytes("ZMSTBC2X"));
    std::vector<uint8_t> frame = {
        'Z', 'M', 'S', 'T', 'B', 'C', '2', 'X', static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)};
    EXPECT_EQ(r.blake3_receipt, base::blake3_hex(frame));
    EXPECT_EQ(r.blake3_receipt, "ce84226b55d11c5f4c8c9b502dc1ef7434b82835dca464b12cb7ab0c06589bb7");
}

TEST(Stbc, Constellation) {
    const std::vector<int32_t> kI = {646,  640,  -639, -637, 610, 619,  -623, 641, 625,  631, 653,
                                     -628, 634,  628,  622,  632, 649,  639,  631, -638, 619, 633,
                                     646,  -626, 628,  -637, 610, -647, 643,  641, -642, 631};
    const auto r = rf::run_alamouti_stbc();
    EXPECT_EQ(r.constellation_i_32, kI);
    // Each value has the sign of the sent I component and a magnitude of 609..657:
    // 162132 * 256 / 2^16 = 633 plus or minus the noise.
    const auto frame = [] {
        const uint16_t crc = base::crc16_ccitt_false(base::as_bytes("ZMSTBC2X"));
        std::vector<uint8_t> f(base::as_bytes("ZMSTBC2X").begin(), base::as_bytes("ZMSTBC2X").end());
        f.push_back(static_cast<uint8_t>(crc >> 8));
        f.push_back(static_cast<uint8_t>(crc & 0xFF));
        return f;
    }();
    // Ends the test on a wrong size, because the loop below indexes 32 entries.
    ASSERT_EQ(r.constellation_i_32.size(), 32u);
    for (size_t k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        // A byte carries four symbols, high bits first, and the upper bit of each pair sets the
        // sign of I, with 1 as negative. The shift runs 7, 5, 3, 1: 'Z' is 0x5A or 01011010, which
        // gives +, +, -, - as in the first four values of kI. The 32 symbols use up the eight tag
        // bytes and stop before the CRC.
        const bool sent_negative = (frame[k / 4] >> (7 - 2 * (k % 4))) & 1;
        const int32_t v = r.constellation_i_32[k];
        EXPECT_EQ(v < 0, sent_negative);
        const int32_t magnitude = v < 0 ? -v : v;
        EXPECT_GE(magnitude, 609);
        EXPECT_LE(magnitude, 657);
    }
}

}  // namespace stbc_test
}  // namespace
