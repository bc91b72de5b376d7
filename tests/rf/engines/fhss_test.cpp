/*
 * Runs the frequency-hopping engine for chosen hop counts and compares the whole report, then
 * checks the stored hops and their receipt, and last sweeps every 16-bit hop count. The count is
 * capped at 128 and the stored list at 64, so the receipt, which is a BLAKE3 hash of the stored
 * hops, stops changing at 64. Channels lie on a 400 kHz raster of 64, and five of them are kept
 * free because of the jammer, which leaves at most 59 in use. Compliance needs at least 50
 * different channels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/digest.hpp"
#include "rf/engines/fhss.hpp"

namespace {
namespace fhss_test {

// One expected report. hops_in is the request and hops the count after the cap; raw and after
// count jammer hits before and after avoidance; gain is in tenths of a dB; stored is the length of
// the saved hop list.
struct FhssCase {
    uint16_t hops_in, hops;
    uint16_t raw, after;
    uint8_t unique, avoided;
    int32_t gain;
    size_t stored;
    std::string_view receipt, summary;
};

// The gain follows the number of different channels, not the number of hops: 50 channels give 10 *
// log10(50) = 16.98 dB, stored as 169. Avoidance reads 100% even when there was no hit to avoid.
constexpr FhssCase kFhssCases[] = {
    // No hops: nothing stored, the receipt is that of empty input.
    {0, 0, 0, 0, 0, 100, 0, 0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262",
     "FHSS Part-15.247 · 0/64 ch · +0.0 dB PG · jam 0->0 (100% avoided) · WARN_HOP_COUNT"},
    {1, 1, 0, 0, 1, 100, 0, 1, "99b7ae0d3e381a621ed9b4ed2af2d8dcddb4ee5305f02c1498ab17952d4305b0",
     "FHSS Part-15.247 · 1/64 ch · +0.0 dB PG · jam 0->0 (100% avoided) · WARN_HOP_COUNT"},
    {49, 49, 4, 0, 46, 100, 166, 49, "82851bc26f030b086b7d94d3236b31ff8fcd88d89f4649666e8331595ea6c1e8",
     "FHSS Part-15.247 · 46/64 ch · +16.6 dB PG · jam 4->0 (100% avoided) · WARN_HOP_COUNT"},
    {50, 50, 4, 0, 47, 100, 167, 50, "4d218e091f43a7fd1367e836f258c25cbd9fbe38a89e13a5e5790ae54764b49e",
     "FHSS Part-15.247 · 47/64 ch · +16.7 dB PG · jam 4->0 (100% avoided) · WARN_HOP_COUNT"},
    // 52 hops reach 49 channels, 53 the 50 the band rule asks for.
    {52, 52, 4, 0, 49, 100, 168, 52, "21d1e00a6317b593b924e05f0d34ca098e0e17df79f04f233c697540417f6b8d",
     "FHSS Part-15.247 · 49/64 ch · +16.8 dB PG · jam 4->0 (100% avoided) · WARN_HOP_COUNT"},
    {53, 53, 4, 0, 50, 100, 169, 53, "5a66b4441f04fced0e7fb5a3651fb75f479a0cc02c52715682e83fdcc0b74c75",
     "FHSS Part-15.247 · 50/64 ch · +16.9 dB PG · jam 4->0 (100% avoided) · PASS_PART15_247"},
    // One full period of the generator.
    {64, 64, 5, 0, 59, 100, 177, 64, "cb06ad12bb8544824bb4dce39fa75de99443e914cddbf6262052593193c3ee97",
     "FHSS Part-15.247 · 59/64 ch · +17.7 dB PG · jam 5->0 (100% avoided) · PASS_PART15_247"},
    // Only the first 64 hops are stored, so 128 hops share the receipt of 64.
    {128, 128, 10, 0, 59, 100, 177, 64, "cb06ad12bb8544824bb4dce39fa75de99443e914cddbf6262052593193c3ee97",
     "FHSS Part-15.247 · 59/64 ch · +17.7 dB PG · jam 10->0 (100% avoided) · PASS_PART15_247"},
    {200, 128, 10, 0, 59, 100, 177, 64, "cb06ad12bb8544824bb4dce39fa75de99443e914cddbf6262052593193c3ee97",
     "FHSS Part-15.247 · 59/64 ch · +17.7 dB PG · jam 10->0 (100% avoided) · PASS_PART15_247"},
};

TEST(Fhss, Table) {
    for (const auto& c : kFhssCases) {
        SCOPED_TRACE(c.hops_in);
        const auto r = rf::run_fhss_alamouti(c.hops_in);
        EXPECT_EQ(r.num_hops, c.hops);
        EXPECT_EQ(r.jammer_hits_raw, c.raw);
        EXPECT_EQ(r.jammer_hits_after, c.after);
        EXPECT_EQ(r.unique_channels, c.unique);
        EXPECT_EQ(r.jammer_avoided_pct, c.avoided);
        EXPECT_EQ(r.processing_gain_db_x10, c.gain);
        EXPECT_EQ(r.hop_freqs_khz_64.size(), c.stored);
        // The limit applies to different channels. 52 hops still fail because moved or repeated
        // hops leave 49 of them.
        const bool pass = c.unique >= 50;
        EXPECT_EQ(r.part15_247_compliant, pass);
        EXPECT_EQ(r.compliance_code, pass ? "PASS_PART15_247" : "WARN_HOP_COUNT");
        // ok is stricter than the compliance flag, as it also needs zero jammer hits left.
        EXPECT_EQ(r.ok, pass && c.after == 0);
        EXPECT_TRUE(r.e0406_guard_clean);
        EXPECT_EQ(r.seed, 11547);
        EXPECT_EQ(r.jammer_center_khz, 915000u);
        EXPECT_EQ(r.jammer_bw_khz, 2000u);
        EXPECT_EQ(r.blake3_receipt, c.receipt);
        EXPECT_EQ(r.summary, c.summary);
    }
}

// Pins the hop order itself, which the table covers only through the hash. A changed order would
// keep the channel count but alter both this list and the receipt.
TEST(Fhss, HopsOfTheFullRun) {
    const std::vector<uint32_t> kHops = {
        908200, 925400, 904200, 905400, 906600, 923800, 902200, 916600, 911400, 903400, 907400, 921400, 909800,
        927400, 918600, 907000, 927000, 906200, 910600, 911800, 913000, 904600, 921800, 923000, 917800, 922200,
        913800, 902200, 916200, 920600, 925000, 913400, 921000, 912600, 917000, 918200, 919400, 911000, 902600,
        903800, 924200, 903000, 920200, 908600, 922600, 927000, 905800, 919800, 927400, 919000, 923400, 924600,
        925800, 917400, 909000, 910200, 905000, 909400, 926600, 902600, 903400, 907800, 912200, 926200};
    const auto r = rf::run_fhss_alamouti(128);
    EXPECT_EQ(r.hop_freqs_khz_64, kHops);
    // The receipt covers each stored hop as four bytes, least significant first.
    std::vector<uint8_t> bytes;
    // 908200 is 0x0DDBA8 and becomes A8 DB 0D 00. The shifts fix the byte order, so the hash input
    // does not depend on the host; the 64 hops make 256 bytes.
    for (const uint32_t f : kHops) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(f >> (8 * k)));
    }
    EXPECT_EQ(r.blake3_receipt, base::blake3_hex(bytes));
}

TEST(Fhss, EveryHopCount) {
    // The counter is wider than the parameter because a uint16_t could not pass 65535 and the loop
    // would not end.
    for (uint32_t hops = 0; hops <= 65535; ++hops) {
        const auto r = rf::run_fhss_alamouti(static_cast<uint16_t>(hops));
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(hops, 128));
        // The conditions gather in one flag, so a bad hop count gives a single message that names
        // it.
        bool sound = r.num_hops == n && r.hop_freqs_khz_64.size() == std::min<size_t>(n, 64) &&
                     r.jammer_hits_after == 0 && r.jammer_hits_raw <= n && r.jammer_avoided_pct == 100 &&
                     r.unique_channels <= 59 && r.ok == (r.unique_channels >= 50);
        std::array<bool, 64> seen{};
        size_t distinct = 0;
        for (const uint32_t f : r.hop_freqs_khz_64) {
            // Inside 902.2..927.4 MHz on the 400 kHz raster, never under the 914.2..915.8 MHz jammer.
            sound = sound && f >= 902200 && f <= 927400 && (f - 902200) % 400 == 0 && (f < 914200 || f > 915800);
            // The test of sound comes first for a reason: it proves that f is on the raster
            // between 902200 and 927400, so the index lies in 0 to 63. Without it a bad frequency
            // could index outside the array.
            if (sound && !seen[(f - 902200) / 400]) {
                seen[(f - 902200) / 400] = true;
                ++distinct;
            }
        }
        // Above 64 hops the list is just the start of the run, so its channel count is not
        // compared with the report's.
        if (n <= 64) sound = sound && distinct == r.unique_channels;
        if (!sound) {
            ADD_FAILURE() << "hops " << hops;
            // Stopping at the first bad count keeps a broken engine from producing thousands of
            // failures.
            return;
        }
    }
}

}  // namespace fhss_test
}  // namespace
