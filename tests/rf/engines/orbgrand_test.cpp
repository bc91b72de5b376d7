#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/digest.hpp"
#include "rf/engines/orbgrand.hpp"

namespace {
namespace orbgrand_test {

struct OrbgrandCase {
    uint8_t rate_in, flips_in;
    uint8_t rate, flips;
    uint16_t queries;
    bool exact;
    uint32_t n, capacity, ppv;
    uint8_t gap;
    std::string_view machine_line, receipt, summary;
};

constexpr OrbgrandCase kOrbgrandCases[] = {
    // One flip: the corrupted position is the least reliable, so the first single flip fixes it.
    {68, 1, 68, 1, 2, true, 564, 2856, 2641, 7, "orbgrand|48|68|80|1|2|2641",
     "655037b4dcc88a36fe99802a62419aa37e5082ebe844f81ea89fea1bf77322c1",
     "ORBGRAND (16,11): flips=1 -> 2 queries (EXACT, 18 pJ/bit) · PPV R*=2.64 vs C=2.85 bpcu (-7% @ 564b)"},
    // Two flips: all 16 singles fail, the first pair succeeds.
    {68, 2, 68, 2, 18, true, 564, 2856, 2641, 7, "orbgrand|48|68|80|2|18|2641",
     "9efc97e57daa80a02f60787d2bca97016fc400b67a5851c95c3a70d7f9c2c304",
     "ORBGRAND (16,11): flips=2 -> 18 queries (EXACT, 66 pJ/bit) · PPV R*=2.64 vs C=2.85 bpcu (-7% @ 564b)"},
    // Three flips: a single flip reaches a wrong codeword.
    {68, 3, 68, 3, 16, false, 564, 2856, 2641, 7, "orbgrand|48|68|80|3|16|2641",
     "5db9f58aa9b2996d3c90f071ce49d03774a8cebbfb3248f7c4881062d45aa4e2",
     "ORBGRAND (16,11): flips=3 -> 16 queries (CHECK, 60 pJ/bit) · PPV R*=2.64 vs C=2.85 bpcu (-7% @ 564b)"},
    // Rates clamp to 25..90.
    {10, 1, 25, 1, 2, true, 1536, 2856, 2726, 4, "orbgrand|48|25|80|1|2|2726",
     "c2de3565d73576bb2c8b731772396b7b49b774fb29e1ad30593dc0e4c82c7a54",
     "ORBGRAND (16,11): flips=1 -> 2 queries (EXACT, 18 pJ/bit) · PPV R*=2.72 vs C=2.85 bpcu (-4% @ 1536b)"},
    {100, 1, 90, 1, 2, true, 426, 2856, 2610, 8, "orbgrand|48|90|80|1|2|2610",
     "0234a0d672fb0acfe28c5365f03a89d09dafaa287b501e4b956af6ed33fd6cbe",
     "ORBGRAND (16,11): flips=1 -> 2 queries (EXACT, 18 pJ/bit) · PPV R*=2.61 vs C=2.85 bpcu (-8% @ 426b)"},
    // Zero flips still corrupt one position; the report keeps the 0 it was given.
    {68, 0, 68, 0, 2, true, 564, 2856, 2641, 7, "orbgrand|48|68|80|0|2|2641",
     "fba771fa2d72983f4e92401b19e789f5fe0faff82d6f571bde8dceb4d34efbf5",
     "ORBGRAND (16,11): flips=0 -> 2 queries (EXACT, 18 pJ/bit) · PPV R*=2.64 vs C=2.85 bpcu (-7% @ 564b)"},
    // More than 16 flips are 16: every position inverted gives the complement, itself a
    // codeword, so the hard decision is accepted and wrong.
    {68, 17, 68, 16, 1, false, 564, 2856, 2641, 7, "orbgrand|48|68|80|16|1|2641",
     "353eda794717ed68cecbfa3f020ad2293fe0944fe0202d722642601219ce9c0b",
     "ORBGRAND (16,11): flips=16 -> 1 queries (CHECK, 15 pJ/bit) · PPV R*=2.64 vs C=2.85 bpcu (-7% @ 564b)"},
    {68, 255, 68, 16, 1, false, 564, 2856, 2641, 7, "orbgrand|48|68|80|16|1|2641",
     "353eda794717ed68cecbfa3f020ad2293fe0944fe0202d722642601219ce9c0b",
     "ORBGRAND (16,11): flips=16 -> 1 queries (CHECK, 15 pJ/bit) · PPV R*=2.64 vs C=2.85 bpcu (-7% @ 564b)"},
};

TEST(Orbgrand, Table) {
    for (const auto& c : kOrbgrandCases) {
        SCOPED_TRACE(::testing::Message() << int{c.rate_in} << "/" << int{c.flips_in});
        const auto r = rf::run_orbgrand_ppv(c.rate_in, c.flips_in);
        EXPECT_EQ(r.rate_pct, c.rate);
        EXPECT_EQ(r.flips, c.flips);
        EXPECT_EQ(r.queries, c.queries);
        EXPECT_EQ(r.ok, c.exact);
        EXPECT_TRUE(r.decoded);
        EXPECT_EQ(r.energy_pj_per_bit, 3u * c.queries + 12);
        EXPECT_EQ(r.blocklength_bits, c.n);
        EXPECT_EQ(r.capacity_milli_bpcu, c.capacity);
        EXPECT_EQ(r.ppv_rate_milli_bpcu, c.ppv);
        EXPECT_EQ(r.code_rate_milli_bpcu, 384000u / c.n);
        EXPECT_TRUE(r.rate_achievable);
        EXPECT_EQ(r.gap_pct, c.gap);
        EXPECT_EQ(r.info_bits, 384u);
        EXPECT_EQ(r.message, 48);
        EXPECT_EQ(r.title, "ORBGRAND Universal (16,11,4) + PPV Finite-Blocklength");
        EXPECT_EQ(rf::orbgrand_machine_line(r), c.machine_line);
        EXPECT_EQ(r.blake3_receipt, c.receipt);
        EXPECT_EQ(r.blake3_receipt, base::blake3_hex(c.machine_line));
        EXPECT_EQ(r.summary, c.summary);
    }
}

TEST(Orbgrand, SoftValuesAfterCorruption) {
    // Position 15 is the least reliable and shrinks to a third; with two flips position 3 too.
    const std::vector<int32_t> kOne = {413, 360, 397, 344, 381, 418, 365, 402, 349, 386, 423, 370, 407, 354, 391, 112};
    const std::vector<int32_t> kTwo = {413, 360, 397, 114, 381, 418, 365, 402, 349, 386, 423, 370, 407, 354, 391, 112};
    EXPECT_EQ(rf::run_orbgrand_ppv(68, 1).llr_abs_16, kOne);
    EXPECT_EQ(rf::run_orbgrand_ppv(68, 2).llr_abs_16, kTwo);
    EXPECT_EQ(rf::run_orbgrand_ppv(68, 0).llr_abs_16, kOne);
}

TEST(Orbgrand, EveryRate) {
    for (int rate = 0; rate <= 255; ++rate) {
        SCOPED_TRACE(rate);
        const auto r = rf::run_orbgrand_ppv(static_cast<uint8_t>(rate), 1);
        EXPECT_GE(r.rate_pct, 25);
        EXPECT_LE(r.rate_pct, 90);
        EXPECT_EQ(r.queries, 2);
        EXPECT_TRUE(r.ok);
        EXPECT_GE(r.blocklength_bits, 392u);
        EXPECT_LE(r.ppv_rate_milli_bpcu, r.capacity_milli_bpcu);
        EXPECT_LE(r.gap_pct, 99);
        EXPECT_EQ(r.blake3_receipt, base::blake3_hex(rf::orbgrand_machine_line(r)));
    }
}

TEST(Orbgrand, EveryFlipCount) {
    // Queries for flips 0..16. Every 16-bit word lies within two flips of a codeword, so
    // the search always ends on some codeword long before the 256-query budget.
    constexpr uint16_t kQueries[17] = {2, 2, 18, 16, 34, 7, 1, 8, 29, 12, 34, 11, 20, 12, 22, 17, 1};
    for (int flips = 0; flips <= 255; ++flips) {
        SCOPED_TRACE(flips);
        const auto r = rf::run_orbgrand_ppv(68, static_cast<uint8_t>(flips));
        const int used = flips > 16 ? 16 : flips;
        EXPECT_EQ(r.flips, used);
        EXPECT_EQ(r.queries, kQueries[used]);
        EXPECT_TRUE(r.decoded);
        EXPECT_EQ(r.ok, used <= 2);
        EXPECT_GE(r.queries, 1);
        EXPECT_LE(r.queries, 256);
        EXPECT_EQ(r.energy_pj_per_bit, 3u * r.queries + 12);
        EXPECT_TRUE(!r.ok || r.decoded);
        ASSERT_EQ(r.llr_abs_16.size(), 16u);
        EXPECT_EQ(r.blake3_receipt, base::blake3_hex(rf::orbgrand_machine_line(r)));
    }
}

}  // namespace orbgrand_test
}  // namespace
