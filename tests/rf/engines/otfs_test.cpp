/*
 * Checks rf::run_otfs_dd, which takes a Doppler shift in Hz and reports SINR and BER figures for
 * OTFS and OFDM along with an 8x8 grid of cell values. The table pins exact reports around the
 * clamps and the points where the OFDM figures change rule. Two full grids are compared cell by
 * cell, and a sweep then checks ranges and the relations between fields. Receipts are tied to the
 * text from rf::otfs_machine_line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/digest.hpp"
#include "rf/engines/otfs.hpp"

namespace {
namespace otfs_test {

// One Doppler input and its expected report. SINR and gain are in tenths of a dB, the BER in
// tenths of a percent.
struct OtfsCase {
    // Signed, because callers may pass negative values; doppler below is the value after clamping
    // to 0..60000.
    int32_t doppler_in;
    uint32_t doppler;
    // gain is otfs less ofdm, so a negative OFDM value adds to it: 160 - (-5) = 165.
    int32_t otfs, ofdm, gain;
    uint16_t ofdm_ber;
    // The receipt is the hash of machine_line, which holds the clamped Doppler. Inputs 60000 and
    // 70000 therefore share one receipt.
    std::string_view machine_line, receipt, summary;
};

constexpr OtfsCase kOtfsCases[] = {
    // Negative Doppler clamps to 0; the OFDM term tests the value as given.
    {-5, 0, 165, 126, 39, 5, "otfs|0|4|165|126", "a0294021c8fff3e53d03621cb3c289bf393adc7a08f046ee6a171ea8c12f24b9",
     "OTFS 8x8 @ 0 Hz (4 taps): SINR 16.5 dB vs OFDM 12.6 dB (+3.9 dB gain) · BER 0.4% vs 0.5%"},
    {0, 0, 165, 126, 39, 5, "otfs|0|4|165|126", "a0294021c8fff3e53d03621cb3c289bf393adc7a08f046ee6a171ea8c12f24b9",
     "OTFS 8x8 @ 0 Hz (4 taps): SINR 16.5 dB vs OFDM 12.6 dB (+3.9 dB gain) · BER 0.4% vs 0.5%"},
    // Last Doppler with the fixed OFDM term, and the first with the computed one.
    {523, 523, 164, 126, 38, 5, "otfs|523|4|164|126",
     "82c03e6a5cb5a9b2d8e096d339070b4edf874df8367a975bbfc3e8bb483a0689",
     "OTFS 8x8 @ 523 Hz (4 taps): SINR 16.4 dB vs OFDM 12.6 dB (+3.8 dB gain) · BER 0.4% vs 0.5%"},
    {524, 524, 164, 124, 40, 5, "otfs|524|4|164|124",
     "5763f47ad24d8fd6612657366bcd2e26a9fe283e01ab292baf2110afa06e5b4c",
     "OTFS 8x8 @ 524 Hz (4 taps): SINR 16.4 dB vs OFDM 12.4 dB (+4.0 dB gain) · BER 0.4% vs 0.5%"},
    // Half a grid period: the OTFS minimum.
    {1875, 1875, 159, 112, 47, 28, "otfs|1875|4|159|112",
     "e488ec3c84080ed4007a2abad01e9a0b5de52760d8e3804e84df1cda6197f8a9",
     "OTFS 8x8 @ 1875 Hz (4 taps): SINR 15.9 dB vs OFDM 11.2 dB (+4.7 dB gain) · BER 0.4% vs 2.8%"},
    {3750, 3750, 165, 84, 81, 56, "otfs|3750|4|165|84",
     "00ef3a80582c7dd07dec9ae90d685f509d20c152371da8b7faeda91e41767675",
     "OTFS 8x8 @ 3750 Hz (4 taps): SINR 16.5 dB vs OFDM 8.4 dB (+8.1 dB gain) · BER 0.4% vs 5.6%"},
    // c = 49: the top of the 240 - 3c band.
    {6437, 6437, 162, 49, 113, 93, "otfs|6437|4|162|49",
     "df68d56111a635dbb502ab33cb3418c3da1102b5f742c7076945c12da9152be0",
     "OTFS 8x8 @ 6437 Hz (4 taps): SINR 16.2 dB vs OFDM 4.9 dB (+11.3 dB gain) · BER 0.4% vs 9.3%"},
    // A negative SINR above the floor keeps its sign in front of a zero integer part.
    {12821, 12821, 160, -5, 165, 260, "otfs|12821|4|160|-5",
     "b3aa76b8064a9615aacc334dcbb2825ad27ec225f92eb5f77cc71126a3c9d05f",
     "OTFS 8x8 @ 12821 Hz (4 taps): SINR 16.0 dB vs OFDM -0.5 dB (+16.5 dB gain) · BER 0.4% vs 26.0%"},
    {36000, 36000, 161, -40, 201, 260, "otfs|36000|4|161|-40",
     "f9e3984c86b602aab6cd7e834094892dae2babe177aae02e8da14dc3441346cf",
     "OTFS 8x8 @ 36000 Hz (4 taps): SINR 16.1 dB vs OFDM -4.0 dB (+20.1 dB gain) · BER 0.4% vs 26.0%"},
    {60000, 60000, 165, -40, 205, 260, "otfs|60000|4|165|-40",
     "8b7fac30591ca26cbeb9b02ddcde536af7f4df960f12effb5f06e22e7e9c85a4",
     "OTFS 8x8 @ 60000 Hz (4 taps): SINR 16.5 dB vs OFDM -4.0 dB (+20.5 dB gain) · BER 0.4% vs 26.0%"},
    // Above the range clamps to 60000.
    {70000, 60000, 165, -40, 205, 260, "otfs|60000|4|165|-40",
     "8b7fac30591ca26cbeb9b02ddcde536af7f4df960f12effb5f06e22e7e9c85a4",
     "OTFS 8x8 @ 60000 Hz (4 taps): SINR 16.5 dB vs OFDM -4.0 dB (+20.5 dB gain) · BER 0.4% vs 26.0%"},
};

TEST(Otfs, Table) {
    for (const auto& c : kOtfsCases) {
        SCOPED_TRACE(c.doppler_in);
        const auto r = rf::run_otfs_dd(c.doppler_in);
        EXPECT_EQ(r.doppler_hz, c.doppler);
        EXPECT_EQ(r.otfs_sinr_db_x10, c.otfs);
        EXPECT_EQ(r.ofdm_sinr_db_x10, c.ofdm);
        EXPECT_EQ(r.gain_db_x10, c.gain);
        // The OFDM BER is not part of the machine line, so the receipt would not reveal a change
        // in it.
        EXPECT_EQ(r.ofdm_ber_pct_x10, c.ofdm_ber);
        EXPECT_EQ(r.otfs_ber_pct_x10, 4);
        EXPECT_EQ(r.snr_db_x10, 150u);
        EXPECT_EQ(r.taps, 4);
        EXPECT_TRUE(r.ok);
        // Comparing the line itself shows which field moved when the receipt no longer matches.
        EXPECT_EQ(rf::otfs_machine_line(r), c.machine_line);
        EXPECT_EQ(r.blake3_receipt, c.receipt);
        EXPECT_EQ(r.blake3_receipt, base::blake3_hex(c.machine_line));
        EXPECT_EQ(r.summary, c.summary);
    }
}

TEST(Otfs, GridOfZeroAndHighDoppler) {
    // Cells are stored row by row, eight to a row. The four paths peak in rows 0, 2, 4 and 6 at
    // columns 0, 1, 2 and 3, with values 1000, 946, 810 and 670.
    const std::vector<int32_t> kZero = {1000, 356, 155, 76,  69,  106, 117, 110, 356, 321, 172, 45,  61,  105, 124, 121,
                                        321,  946, 282, 136, 81,  79,  109, 115, 172, 282, 275, 161, 68,  73,  101, 106,
                                        116,  275, 810, 264, 153, 90,  70,  83,  50,  161, 264, 264, 147, 79,  62,  66,
                                        78,   125, 264, 670, 190, 119, 75,  57,  89,  82,  147, 190, 119, 75,  57,  66};
    EXPECT_EQ(rf::run_otfs_dd(0).grid, kZero);
    // l = 7: the first path sits in the last Doppler column and the others wrap around.
    const std::vector<int32_t> kHigh = {167, 91,  61,  69,  121, 181, 299, 1000, 261, 175, 81,  61,  69, 121, 181, 299,
                                        940, 322, 154, 81,  61,  69,  121, 181,  304, 284, 165, 68,  69, 92,  84,  124,
                                        263, 796, 255, 153, 99,  84,  95,  76,   125, 234, 246, 147, 97, 92,  102, 92,
                                        93,  224, 649, 190, 140, 115, 89,  86,   58,  124, 168, 119, 97, 80,  90,  85};
    // Against the zero-Doppler grid each peak keeps its row and moves 7 columns modulo 8: columns
    // 0, 1, 2 and 3 become 7, 0, 1 and 2. Without the wrap, the last three would fall outside
    // their rows.
    EXPECT_EQ(rf::run_otfs_dd(36000).grid, kHigh);
}

// Every Doppler from -1000 to 70000 in steps of 250.
TEST(Otfs, DopplerSweep) {
    // The sweep starts below 0 and ends above 60000 so that both clamps are crossed.
    for (int32_t d = -1000; d <= 70000; d += 250) {
        SCOPED_TRACE(d);
        const auto r = rf::run_otfs_dd(d);
        // A wrong grid size ends the test at once, before the cell checks.
        ASSERT_EQ(r.grid.size(), 64u);
        for (const int32_t cell : r.grid) {
            EXPECT_GE(cell, 12);
            EXPECT_LE(cell, 1000);
        }
        // doppler_hz is unsigned, so only the upper limit needs a check.
        EXPECT_LE(r.doppler_hz, 60000u);
        EXPECT_GE(r.otfs_sinr_db_x10, 159);
        EXPECT_LE(r.otfs_sinr_db_x10, 165);
        EXPECT_GE(r.ofdm_sinr_db_x10, -40);
        EXPECT_LE(r.ofdm_sinr_db_x10, 126);
        // Holds at the OFDM floor too: 165 - (-40) = 205 at 60000 Hz.
        EXPECT_EQ(r.gain_db_x10, r.otfs_sinr_db_x10 - r.ofdm_sinr_db_x10);
        EXPECT_GE(r.ofdm_ber_pct_x10, 1);
        EXPECT_LE(r.ofdm_ber_pct_x10, 260);
        // The OTFS figure repeats every 3750 Hz and peaks at whole multiples. Clamped inputs land
        // here as well, since 0 and 60000 = 16 * 3750 are both multiples.
        if (r.doppler_hz % 3750 == 0) {
            EXPECT_EQ(r.otfs_sinr_db_x10, 165);
        }
        if (r.doppler_hz % 3750 == 1875) {
            EXPECT_EQ(r.otfs_sinr_db_x10, 159);
        }
        // Recomputing the hash from the report covers Doppler values that have no stored receipt.
        EXPECT_EQ(r.blake3_receipt, base::blake3_hex(rf::otfs_machine_line(r)));
    }
}

}  // namespace otfs_test
}  // namespace
