/*
 * Pins the built-in ZurED queries and what the planner makes of them, without running the command.
 * The first test fixes order, ids and byte lengths; the second parses each listed query, passes it
 * through the check and compares the resulting plan and its counters. The last one follows the
 * entry that the check refuses, up to the receipt of the blocked result. It finds that entry by
 * position, so it relies on the order fixed by the first test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/zured_gallery.hpp"
#include "rf/zured/check_plan.hpp"

namespace {
namespace zured_gallery_test {

using namespace rf::zured;

TEST(ZuredGallery, EntriesAndSizes) {
    struct Case {
        std::string_view id;
        size_t bytes;
    };
    // The order is part of the expectation. The lengths reveal an edit to a query's text, even one
    // in blanks or comments that would leave its plan unchanged.
    const Case kCases[] = {
        {"ism_band_power", 364},    {"pbr_correlate", 306},         {"coax_osl_tdr", 154},
        {"asof_harvest_rf", 271},   {"afsk_packet_sql", 200},       {"guard_875_e0406", 182},
        {"otfs_leo_doppler", 180},  {"orbgrand_short_packet", 141}, {"isac_joint_radar_comm", 168},
        {"ntn_sib19_precomp", 142}, {"fhss_antijam_hop", 126},      {"subnyquist_omp_scan", 127},
    };
    // Stops the test on a mismatch, since the loop indexes both tables with the same counter.
    ASSERT_EQ(cli::ZURED_GALLERY.size(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(std::string(kCases[i].id));
        EXPECT_EQ(cli::ZURED_GALLERY[i].id, kCases[i].id);
        EXPECT_EQ(cli::ZURED_GALLERY[i].query.size(), kCases[i].bytes);
        EXPECT_NE(cli::ZURED_GALLERY[i].query.back(), '\n');
    }
}

// The kernel plans after LoadSignal and the counters of every entry that passes.
TEST(ZuredGallery, PlansAndCounters) {
    // The tail leaves out the first step, which is built from the query's own source name. In
    // these rows the counters are linked: the registers before are the logical steps plus one, and
    // the energy is 4 uJ per step plus 8. For the first row that gives 7 + 1 = 8 registers, 4 * 7
    // + 8 = 36 uJ before and 4 * 5 + 8 = 28 uJ after.
    struct Case {
        std::string_view id;
        std::vector<std::string> kernel_tail;
        uint64_t logical, kernel, fused, regs_before, regs_after;
        uint32_t energy_before, energy_after;
    };
    // Only the first row fuses anything: its three filters become one cascade, so 7 logical steps
    // give 7 - 3 + 1 = 5 kernel steps. In the other rows both counts are equal. The refused entry
    // is absent because it would fail the check below.
    const Case kCases[] = {
        {"ism_band_power",
         {"DcBlock(in-place r0)", "FusedBiquadCascade(sections=3 \xC2\xB7 Hillis-Steele 2x2 parallel scan)",
          "Radix2FFT(n=256, Hann)", "ReduceUncertain(CI=95% -> 4 outputs)"},
         7,
         5,
         3,
         8,
         3,
         36,
         28},
        {"pbr_correlate",
         {"DcBlock(in-place r0)", "IqBalance(in-place r0)", "BiquadFilter(Bandpass 5000..450000 Hz)",
          "CrossCorrelate128(rf.radar.ref_illuminator, cross_correlation(max_lag: 2ms))",
          "ReduceUncertain(CI=99% -> 3 outputs)"},
         6,
         6,
         0,
         7,
         3,
         32,
         32},
        {"coax_osl_tdr",
         {"FusedOslInverseDftTdr(vf=66%)", "Envelope()", "ReduceUncertain(CI=95% -> 3 outputs)"},
         4,
         4,
         0,
         5,
         3,
         24,
         24},
        {"asof_harvest_rf",
         {"AsofJoin(r1 <- corridor.node.harvest_mw WITHIN 50ms)", "DcBlock(in-place r0)", "Radix2FFT(n=256, Hann)",
          "ReduceUncertain(CI=95% -> 3 outputs)"},
         5,
         5,
         0,
         6,
         3,
         28,
         28},
        {"afsk_packet_sql",
         {"DcBlock(in-place r0)", "BasebandDemod(afsk1200)", "Radix2FFT(n=256, Hann)",
          "ReduceUncertain(CI=95% -> 3 outputs)"},
         5,
         5,
         0,
         6,
         3,
         28,
         28},
        {"otfs_leo_doppler",
         {"DcBlock(in-place r0)", "FusedOTFS8x8(36000Hz)", "ReduceUncertain(CI=95% -> 2 outputs)"},
         4,
         4,
         0,
         5,
         3,
         24,
         24},
        {"orbgrand_short_packet",
         {"OrbGrandPpv(rate=68%)", "ReduceUncertain(CI=99% -> 2 outputs)"},
         3,
         3,
         0,
         4,
         2,
         20,
         20},
        {"isac_joint_radar_comm",
         {"DcBlock(in-place r0)", "JointIsacGrid(420dm)", "ReduceUncertain(CI=95% -> 3 outputs)"},
         4,
         4,
         0,
         5,
         3,
         24,
         24},
        {"ntn_sib19_precomp",
         {"Rel19Sib19Precomp(550km)", "ReduceUncertain(CI=95% -> 2 outputs)"},
         3,
         3,
         0,
         4,
         2,
         20,
         20},
        {"fhss_antijam_hop", {"FusedGoldFhss(64ch)", "ReduceUncertain(CI=95% -> 2 outputs)"}, 3, 3, 0, 4, 2, 20, 20},
        {"subnyquist_omp_scan",
         {"CompressiveOmp(20/64)", "ReduceUncertain(CI=95% -> 2 outputs)"},
         3,
         3,
         0,
         4,
         2,
         20,
         20},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.id));
        // Searched by id, so the rows here need not follow the gallery's order or cover all of it.
        const auto entry = std::find_if(cli::ZURED_GALLERY.begin(), cli::ZURED_GALLERY.end(),
                                        [&](const auto& e) { return e.id == c.id; });
        ASSERT_NE(entry, cli::ZURED_GALLERY.end());
        const QueryParse parse = parse_zured_query(entry->query);
        // Must hold before the std::get below, which throws if the variant holds something else.
        ASSERT_TRUE(std::holds_alternative<ParsedQuery>(parse));
        const auto& query = std::get<ParsedQuery>(parse);
        // No value means that nothing was refused.
        EXPECT_EQ(check_zured_query(query, true), std::nullopt);
        const ZuredPlan plan = build_zured_plans(query);
        // Together with the tail this is the full kernel plan, compared step by step and in order.
        std::vector<std::string> kernel = {"LoadSignal(r0 <- " + query.source + ")"};
        kernel.insert(kernel.end(), c.kernel_tail.begin(), c.kernel_tail.end());
        EXPECT_EQ(plan.kernel, kernel);
        EXPECT_EQ(plan.logical.size(), c.logical);
        EXPECT_EQ(plan.kernel.size(), c.kernel);
        EXPECT_EQ(plan.fused_filters, c.fused);
        EXPECT_EQ(plan.regs_before, c.regs_before);
        EXPECT_EQ(plan.regs_after, c.regs_after);
        // Each remaining register takes 512 bytes: 3 registers need 1536, 2 need 1024.
        EXPECT_EQ(plan.scratch_bytes, c.regs_after * 512);
        EXPECT_EQ(plan.energy_before_uj, c.energy_before);
        EXPECT_EQ(plan.energy_after_uj, c.energy_after);
    }
}

TEST(ZuredGallery, GuardEntryIsRefusedBySource) {
    // The position is confirmed by the next line, so a reordered gallery stops here instead of
    // testing another query.
    const auto& guard = cli::ZURED_GALLERY[5];
    ASSERT_EQ(guard.id, "guard_875_e0406");
    // A failed parse would throw here, which GoogleTest reports as a failure of this test.
    const auto query = std::get<ParsedQuery>(parse_zured_query(guard.query));
    const auto refusal = check_zured_query(query, true);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(rf::check_status_text(refusal->code), "E0406");
    EXPECT_EQ(refusal->message,
              "BLOCKED E0406: Source `rf.scan_875mhz.sweep` (875.00 MHz) touches 824-894 MHz cellular band "
              "(47 USC 302a(d))");
    // The result is built from the refusal's code and message, the source name and the query text;
    // the fixed receipt shows that the same input gives the same value on each run.
    const ZuredResult blocked = make_blocked_result(refusal->code, query.source, refusal->message, guard.query);
    EXPECT_EQ(blocked.receipt, "547e4a25d06daf3907f6d2ecb9b454e199b0c94d91fc0d916023817be263e14b");
}

}  // namespace zured_gallery_test
}  // namespace
