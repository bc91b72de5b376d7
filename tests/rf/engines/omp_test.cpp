/*
 * Checks rf::run_omp_sparse, which takes a measurement count and reports three recovered bins out
 * of 64, the cell values rebuilt at them, and the compression figures. The table pins results at
 * both clamps, at counts that recover the wrong bins and at counts that recover 9, 27 and 51. The
 * second test runs all 256 inputs and checks only the rules that hold whether or not recovery
 * succeeds.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "rf/engines/omp.hpp"

namespace {
namespace omp_test {

// The receipt depends on the recovered and expected bins, not on the measurement count or cell
// values, so rows with 20, 24 and 48 measurements share this one.
constexpr std::string_view kExactReceipt =
    "8eb59bd83c611c8320c976c84036538d95d52b66f5792524732a9fbf78c73d4b";  // 9 27 51 9 27 51
constexpr std::string_view kMissedReceipt =
    "255a9e489ce4bea474c901890aa26df7ecfe1971dc53959ba39f29a97bcbc656";  // 17 20 27 9 27 51

// One requested count and the expected report. measurements is the input, m the count used after
// clamping to 16..48.
struct OmpCase {
    uint8_t measurements;
    uint8_t m;
    std::array<uint8_t, 3> bins;
    std::array<int32_t, 3> psd_cells;  // the reconstructed cells at the recovered bins
    // Both figures are cut to whole numbers, not rounded. With 17 of 64 measurements, 4700 / 64 =
    // 73.4 gives 73 percent, and 640 / 17 = 37.6 gives 37, printed as 3.7x.
    uint8_t savings_pct;
    uint16_t compression_x10;
    bool exact;
    std::string_view receipt;
    std::string_view summary;
};

constexpr OmpCase kOmpCases[] = {
    // Below the floor: 16 measurements, a wrong support (the amplitude 0 shows as the floor 40).
    {0,
     16,
     {17, 20, 27},
     {590, 40, 451},
     75,
     40,
     false,
     kMissedReceipt,
     "Sub-Nyquist OMP (16/64 meas · 4.0x compression · 75% ADC save) · support_exact=false"},
    {16,
     16,
     {17, 20, 27},
     {590, 40, 451},
     75,
     40,
     false,
     kMissedReceipt,
     "Sub-Nyquist OMP (16/64 meas · 4.0x compression · 75% ADC save) · support_exact=false"},
    {17,
     17,
     {17, 20, 27},
     {542, 40, 459},
     73,
     37,
     false,
     kMissedReceipt,
     "Sub-Nyquist OMP (17/64 meas · 3.7x compression · 73% ADC save) · support_exact=false"},
    {20,
     20,
     {9, 27, 51},
     {616, 716, 704},
     68,
     32,
     true,
     kExactReceipt,
     "Sub-Nyquist OMP (20/64 meas · 3.2x compression · 68% ADC save) · support_exact=true"},
    {24,
     24,
     {9, 27, 51},
     {747, 679, 776},
     62,
     26,
     true,
     kExactReceipt,
     "Sub-Nyquist OMP (24/64 meas · 2.6x compression · 62% ADC save) · support_exact=true"},
    {48,
     48,
     {9, 27, 51},
     {888, 809, 833},
     25,
     13,
     true,
     kExactReceipt,
     "Sub-Nyquist OMP (48/64 meas · 1.3x compression · 25% ADC save) · support_exact=true"},
    // Above the ceiling: 48 measurements.
    {255,
     48,
     {9, 27, 51},
     {888, 809, 833},
     25,
     13,
     true,
     kExactReceipt,
     "Sub-Nyquist OMP (48/64 meas · 1.3x compression · 25% ADC save) · support_exact=true"},
};

TEST(OmpSparse, Table) {
    for (const auto& c : kOmpCases) {
        // The cast makes the trace print a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.measurements));
        const auto r = rf::run_omp_sparse(c.measurements);
        EXPECT_EQ(r.m_measurements, c.m);
        EXPECT_EQ(r.recovered_bins, c.bins);
        // Indexing with the table's bins keeps the access inside the 64 cells even when the
        // recovered bins are wrong.
        for (int t = 0; t < 3; ++t) EXPECT_EQ(r.reconstructed_psd_64[c.bins[t]], c.psd_cells[t]);
        EXPECT_EQ(r.adc_energy_savings_pct, c.savings_pct);
        EXPECT_EQ(r.compression_ratio_x10, c.compression_x10);
        EXPECT_EQ(r.exact_support_match, c.exact);
        // A wrong support is reported through ok, while the other fields are still filled in.
        EXPECT_EQ(r.ok, c.exact);
        EXPECT_EQ(r.blake3_receipt, c.receipt);
        EXPECT_EQ(r.summary, c.summary);
        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        EXPECT_EQ(r.expected_bins, (std::array<uint8_t, 3>{9, 27, 51}));
        EXPECT_EQ(r.snr_db_x10, 160);
        EXPECT_EQ(r.n_bins, 64);
        EXPECT_EQ(r.active_tones, 3);
    }
}

TEST(OmpSparse, EveryInput) {
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        const auto r = rf::run_omp_sparse(static_cast<uint8_t>(v));
        EXPECT_EQ(r.m_measurements, v < 16 ? 16 : v > 48 ? 48 : v);
        // Strictly rising order also proves that the three bins are distinct; with the bound of 64
        // below, they are valid cell indexes.
        EXPECT_LT(r.recovered_bins[0], r.recovered_bins[1]);
        EXPECT_LT(r.recovered_bins[1], r.recovered_bins[2]);
        EXPECT_LT(r.recovered_bins[2], 64);
        int off_support = 0;
        for (int b = 0; b < 64; ++b) {
            EXPECT_GE(r.reconstructed_psd_64[b], 40);
            EXPECT_LE(r.reconstructed_psd_64[b], 1200);
            const bool recovered = b == r.recovered_bins[0] || b == r.recovered_bins[1] || b == r.recovered_bins[2];
            // Recovered bins are left out of the count because one of them may also sit at the
            // floor, as bin 20 does with 16 measurements.
            if (!recovered && r.reconstructed_psd_64[b] == 40) ++off_support;
        }
        // 64 cells less 3 recovered ones: every other cell must be exactly 40.
        EXPECT_EQ(off_support, 61);
        EXPECT_EQ(r.ok, r.exact_support_match);
        EXPECT_EQ(r.blake3_receipt.size(), 64u);
    }
}

}  // namespace omp_test
}  // namespace
