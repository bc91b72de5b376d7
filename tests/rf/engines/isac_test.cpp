/*
 * Runs the joint sensing and communication engine for several target ranges and checks the
 * estimates, the recovered tag, the machine line and the receipt. The estimates go into the
 * machine line, whose BLAKE3 hash is the receipt, so a change in any printed estimate changes the
 * receipt as well. Ranges are decimetres, velocities decimetres per second, and the requested
 * range is clamped to 40 to 600. A separate test pins the coarse range and velocity map, and a
 * sweep checks bounds over the clamped interval.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/digest.hpp"
#include "rf/engines/isac.hpp"

namespace {
namespace isac_test {

// One expected report. range is the request after clamping, est_range and est_vel are what the
// engine measured, and evm is in tenths of a percent, so 29 prints as 2.9%.
struct IsacCase {
    uint32_t range_in, range;
    uint32_t est_range;
    int32_t est_vel;
    uint32_t evm;
    std::string_view machine_line, receipt, summary;
};

// The machine line holds the estimates, not the request. Two requests with equal estimates, such
// as 600 and 1000, therefore share one receipt.
constexpr IsacCase kIsacCases[] = {
    {420, 420, 416, -46, 29, "isac|416|-46|true|29|636",
     "75c59300c0c4edaa104db071cb17a6fb40435963e8fd3e6ebc566dd77b58657f",
     "ISAC 6G (32 SC) · Range 41.6 m / Vel -4.6 m/s (CRLB 636 mm) · QPSK `ZM6GISAC` CRC=true (EVM 2.9%)"},
    // Below the range clamps to 40 dm.
    {10, 40, 40, -46, 29, "isac|40|-46|true|29|636", "7880b8f845c186104a496e41484420714902d104da2bbf4cdef71909b6c07440",
     "ISAC 6G (32 SC) · Range 4.0 m / Vel -4.6 m/s (CRLB 636 mm) · QPSK `ZM6GISAC` CRC=true (EVM 2.9%)"},
    {200, 200, 200, -46, 30, "isac|200|-46|true|30|636",
     "2c91dfa0673b3557bbefbc05b5fb13e2a78a333506c07e27fc74c0188a3d6f4e",
     "ISAC 6G (32 SC) · Range 20.0 m / Vel -4.6 m/s (CRLB 636 mm) · QPSK `ZM6GISAC` CRC=true (EVM 3.0%)"},
    // At 600 dm the subcarrier phase k*R/640 wraps: the estimate lands at 56 dm.
    {600, 600, 56, -46, 28, "isac|56|-46|true|28|636",
     "78c9367e90ea44dee1f9511fc51115130d830c9d57d12b0185af65a213850c58",
     "ISAC 6G (32 SC) · Range 5.6 m / Vel -4.6 m/s (CRLB 636 mm) · QPSK `ZM6GISAC` CRC=true (EVM 2.8%)"},
    {1000, 600, 56, -46, 28, "isac|56|-46|true|28|636",
     "78c9367e90ea44dee1f9511fc51115130d830c9d57d12b0185af65a213850c58",
     "ISAC 6G (32 SC) · Range 5.6 m / Vel -4.6 m/s (CRLB 636 mm) · QPSK `ZM6GISAC` CRC=true (EVM 2.8%)"},
};

TEST(Isac, Table) {
    for (const auto& c : kIsacCases) {
        SCOPED_TRACE(c.range_in);
        const auto r = rf::run_isac_6g(c.range_in);
        EXPECT_EQ(r.target_range_dm_in, c.range);
        // The target velocity is the same for every row; the estimate of -46 is one step off it.
        EXPECT_EQ(r.target_vel_dms_in, -45);
        EXPECT_EQ(r.est_range_dm, c.est_range);
        EXPECT_EQ(r.est_vel_dms, c.est_vel);
        EXPECT_EQ(r.evm_pct_x10, c.evm);
        EXPECT_EQ(r.recovered_tag, "ZM6GISAC");
        EXPECT_TRUE(r.comm_crc16_valid);
        // ok says nothing about the accuracy of the range: it is true even for the row where 600
        // is estimated as 56.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.crlb_range_mm, 636u);
        EXPECT_EQ(r.subcarriers, 32);
        EXPECT_EQ(r.joint_efficiency_gain_pct, 42);
        EXPECT_EQ(rf::isac_machine_line(r), c.machine_line);
        EXPECT_EQ(r.blake3_receipt, c.receipt);
        // Hashing the expected line again ties the two table columns together, so a receipt cannot
        // be updated without its line.
        EXPECT_EQ(r.blake3_receipt, base::blake3_hex(c.machine_line));
        EXPECT_EQ(r.summary, c.summary);
    }
}

TEST(Isac, CoarseMapAt420) {
    // The map has eight values per row, although the listing wraps after sixteen. Column 5 holds
    // the largest value in each of the eight rows, and the third row holds the overall peak of
    // 195003.
    const std::vector<int32_t> kMap = {
        350,  53,   1129,  330,   134,   7063,   1383,  678,   353,  1336, 2276, 853,  967,  17846, 2820, 1874,
        3910, 9875, 14510, 15568, 10109, 195003, 30792, 19445, 1449, 2901, 3801, 4139, 2805, 54638, 8352, 5663,
        296,  419,  666,   801,   1186,  7919,   898,   855,   503,  1145, 522,  801,  654,  8915,  930,  887,
        28,   953,  1311,  1256,  1530,  16178,  2172,  2051,  875,  1029, 1552, 841,  886,  13620, 2148, 1247};
    const auto r = rf::run_isac_6g(420);
    EXPECT_EQ(r.range_doppler_64, kMap);
    // The coarse peak is cell 8*2 + 5: velocity -53 dm/s, range 416 dm.
    EXPECT_EQ(std::max_element(r.range_doppler_64.begin(), r.range_doppler_64.end()) - r.range_doppler_64.begin(), 21);
}

// Ranges 40, 48, ..., 600: `ok` reports the frame's CRC verdict, never more.
TEST(Isac, RangeSweep) {
    // 71 ranges, all inside the clamp limits, so the report must give back the request unchanged.
    for (uint32_t range = 40; range <= 600; range += 8) {
        SCOPED_TRACE(range);
        const auto r = rf::run_isac_6g(range);
        EXPECT_EQ(r.ok, r.comm_crc16_valid);
        EXPECT_EQ(r.target_range_dm_in, range);
        // The estimate must stay inside the interval that the request is clamped to, even where
        // the phase wraps.
        EXPECT_GE(r.est_range_dm, 40u);
        EXPECT_LE(r.est_range_dm, 600u);
        EXPECT_GE(r.est_vel_dms, -140);
        EXPECT_LE(r.est_vel_dms, 140);
        EXPECT_GE(r.evm_pct_x10, 12u);
        ASSERT_EQ(r.range_doppler_64.size(), 64u);
        // The hash is recomputed from the report's own line, which checks the link between them
        // without stored constants.
        EXPECT_EQ(r.blake3_receipt, base::blake3_hex(rf::isac_machine_line(r)));
    }
}

}  // namespace isac_test
}  // namespace
