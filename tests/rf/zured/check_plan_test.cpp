/*
 * Exercises the ZurED query checks and plan builder on query texts written out in full. The check
 * and plan tests first turn a text into a ParsedQuery, then compare either the refusal, status and
 * message together, or the logical and kernel plans with their register, scratch and energy
 * figures. The blocked-result and centre-frequency tests skip parsing and pass a source name,
 * message or raw text straight in. The expected messages are shared constants and one helper, so
 * the check tests and the placeholder-result test hold to the same wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rf/zured/check_plan.hpp"

namespace {
namespace check_plan_test {

using namespace rf::zured;

// Parses a text that the test expects to be valid. A syntax error is recorded as a non-fatal
// failure with its reason, and an empty query is returned, so the calling loop still runs its
// remaining cases. Without this branch std::get would throw and end the whole test.
ParsedQuery parsed(std::string_view text) {
    QueryParse p = parse_zured_query(text);
    if (auto* e = std::get_if<QuerySyntaxError>(&p)) {
        ADD_FAILURE() << "no parse: " << e->reason;
        return {};
    }
    return std::get<ParsedQuery>(std::move(p));
}

const std::string kCellularFilter = "BLOCKED E0406: Filter cutoff touches protected 824-894 MHz cellular band";
const std::string kCellularBandPower =
    "BLOCKED E0406: AGGREGATE band_power overlaps protected 824-894 MHz cellular band";
const std::string kAcausal = "BLOCKED E_ACAUSAL: ACAUSAL window prohibited when real-time safety is enforced";

// The frequency in the text is fixed at 875.00 MHz and does not come from the source name:
// RF.CELLAR and x.excellent are expected to give the same figure as rf.scan_875mhz.sweep.
std::string source_message(std::string_view source) {
    return "BLOCKED E0406: Source `" + std::string(source) +
           "` (875.00 MHz) touches 824-894 MHz cellular band (47 USC 302a(d))";
}

// Breaks three rules at once: the source name, both band-pass edges, and both band-power edges
// (869 and 894 MHz lie in the protected band). It therefore shows which check answers first. The
// placeholder-result test also uses it as raw text, so changing even its spacing changes the
// expected receipt.
constexpr std::string_view kGuardQuery =
    "FROM rf.scan_875mhz.sweep\n"
    "TRANSFORM bandpass(869MHz, 894MHz), fft(256)\n"
    "WINDOW sliding(100ms, 25ms) CAUSAL\n"
    "AGGREGATE { band_pwr: band_power(869MHz..894MHz) }\n"
    "RETURNING confidence(95%)";

// The order is source name, filter edges, band-power edges, then the ACAUSAL window, whatever the
// order of clauses in the text: a query whose WINDOW x ACAUSAL stands before a bad band_power is
// still refused for the band power. Both band limits are inclusive, so 824000000 is refused while
// 823999999 and 894000001 pass. Source names match without regard to case and anywhere in the
// name, as x.excellent contains "cell".
TEST(ZuredChecks, OrderAndMessages) {
    struct Case {
        std::string_view query;
        bool realtime_safe;
        // Empty means that the query passes every check.
        std::optional<ZuredRefusal> refusal;
    };
    const auto e0406 = [](std::string message) { return ZuredRefusal{rf::CheckStatus::E0406, std::move(message)}; };
    const Case kCases[] = {
        {"FROM rf.ism_915.iq", true, std::nullopt},
        // Source names.
        {"FROM RF.CELLAR", true, e0406(source_message("RF.CELLAR"))},
        {"FROM rf.scan_875mhz.sweep", true, e0406(source_message("rf.scan_875mhz.sweep"))},
        {"FROM x.excellent", true, e0406(source_message("x.excellent"))},
        {"FROM rf.87_5", true, std::nullopt},
        // Filter edges, each tested alone; the pass band may span the protected band.
        {"FROM a TRANSFORM lowpass(900MHz)", true, std::nullopt},
        {"FROM a TRANSFORM bandpass(869MHz, 894MHz)", true, e0406(kCellularFilter)},
        {"FROM a TRANSFORM highpass(823MHz)", true, e0406(kCellularFilter)},  // upper edge 824,000,000
        {"FROM a TRANSFORM bandpass(800MHz, 900MHz)", true, std::nullopt},
        {"FROM a TRANSFORM notch(823999999)", true, std::nullopt},
        {"FROM a TRANSFORM notch(824000000)", true, e0406(kCellularFilter)},
        {"FROM a TRANSFORM notch(894000001Hz)", true, std::nullopt},
        {"FROM a TRANSFORM fft(256), lowpass(850MHz)", true, e0406(kCellularFilter)},
        {"FROM a TRANSFORM highpass(18446744073709551615)", true, std::nullopt},  // saturated edges stay high
        // Band-power edges.
        {"FROM a AGGREGATE { p: band_power(800MHz..900MHz) }", true, std::nullopt},
        {"FROM a AGGREGATE { p: band_power(820MHz..824MHz) }", true, e0406(kCellularBandPower)},
        {"FROM a AGGREGATE { p: band_power(850MHz..900MHz) }", true, e0406(kCellularBandPower)},
        {"FROM a AGGREGATE { p: band_power(894.001MHz..900MHz) }", true, std::nullopt},
        {"FROM a AGGREGATE { s: snr(), p: band_power(894MHz..869MHz) }", true, e0406(kCellularBandPower)},
        // Real-time safety.
        {"FROM a WINDOW tumbling(20ms) ACAUSAL", true, ZuredRefusal{rf::CheckStatus::Acausal, kAcausal}},
        {"FROM a WINDOW tumbling(20ms) ACAUSAL", false, std::nullopt},
        // Several failures: the first in order decides.
        {kGuardQuery, true, e0406(source_message("rf.scan_875mhz.sweep"))},
        {"FROM a.cell TRANSFORM lowpass(850MHz) WINDOW ACAUSAL", true, e0406(source_message("a.cell"))},
        {"FROM a TRANSFORM lowpass(850MHz) AGGREGATE { p: band_power(850MHz) }", true, e0406(kCellularFilter)},
        {"FROM a WINDOW x ACAUSAL AGGREGATE { p: band_power(850MHz) }", true, e0406(kCellularBandPower)},
        {"FROM a TRANSFORM notch(830MHz) WINDOW x ACAUSAL", true, e0406(kCellularFilter)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.query));
        // Comparing optionals covers three things in one step: whether there is a refusal, its
        // status and its exact message.
        EXPECT_EQ(check_zured_query(parsed(c.query), c.realtime_safe), c.refusal);
    }
}

// A blocked result is still fully populated: 256 spectrum bins at a floor of -11500 and 128 zero
// samples. The one message is repeated as the only kernel plan entry, the payload, the summary and
// the second WGSL line. Comparing whole structs also pins the fields not set here to their
// defaults.
TEST(ZuredBlocked, PlaceholderResult) {
    const std::string message = source_message("rf.scan_875mhz.sweep");
    const ZuredResult r = make_blocked_result(rf::CheckStatus::E0406, "rf.scan_875mhz.sweep", message, kGuardQuery);
    ZuredResult expected;
    expected.status = rf::CheckStatus::E0406;
    expected.source = "rf.scan_875mhz.sweep";
    expected.mode = "BLOCKED";
    expected.kernel_plan = {message};
    expected.spectrum.assign(256, -11500);
    expected.series.assign(128, 0);
    expected.payload = message;
    expected.wgsl = "// Compilation halted: E0406\n// " + message;
    expected.receipt = "547e4a25d06daf3907f6d2ecb9b454e199b0c94d91fc0d916023817be263e14b";
    expected.summary = message;
    expected.ok = false;
    expected.confidence_pct = 95;
    EXPECT_EQ(r, expected);
    EXPECT_EQ(r.wgsl.back(), ')');  // no line feed after the second line

    // A text that never parsed has no source or query to draw on, yet the confidence is still 95.
    // The halt line prints the status as E_SYNTAX, without the message's own wording.
    const ZuredResult syntax = make_blocked_result(rf::CheckStatus::Syntax, "", "Syntax error: empty ZurED query", "");
    EXPECT_EQ(syntax.receipt, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(syntax.wgsl, "// Compilation halted: E_SYNTAX\n// Syntax error: empty ZurED query");
    EXPECT_EQ(syntax.confidence_pct, 95);

    // The receipt digests the raw text: a comment line changes it.
    const std::string commented = "-- note\n" + std::string(kGuardQuery);
    EXPECT_NE(make_blocked_result(rf::CheckStatus::E0406, "rf.scan_875mhz.sweep", message, commented).receipt,
              expected.receipt);
}

TEST(ZuredPlans, CentreFrequencies) {
    struct Case {
        std::string_view source;
        uint64_t hz;
    };
    // Names match by substring and without regard to case. The rules run in the order 908 or
    // halow, 144 or afsk, 162 or ais, then radar or pbr, with 915 MHz when nothing matches. Moving
    // a rule would change names that fit two of them, such as rf.ais.radar, which must give
    // 162.025 MHz and not 617 MHz.
    const Case kCases[] = {
        {"rf.halow_908.ofdm", 908'000'000},
        {"RF.HaLoW", 908'000'000},
        {"x908", 908'000'000},
        {"rf.afsk_144.aprs", 144'390'000},
        {"afsk", 144'390'000},
        {"rf.162", 162'025'000},
        {"rf.AIS", 162'025'000},
        {"rf.radar.pbr_echo", 617'000'000},
        {"pbr", 617'000'000},
        {"rf.ism_915.iq", 915'000'000},
        {"", 915'000'000},
        {"908.afsk", 908'000'000},  // the first rule that matches
        {"rf.ais.radar", 162'025'000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.source));
        EXPECT_EQ(zured_centre_hz(c.source), c.hz);
    }
}

constexpr std::string_view kDefaultQuery =
    "-- Fuses 3 cascading filters into 1 multi-section step + 256-pt Radix-2 FFT\n"
    "FROM rf.ism_915.iq\n"
    "TRANSFORM dc_block(), lowpass(1.2MHz), highpass(10kHz), notch(60Hz), fft(256)\n"
    "WINDOW sliding(200ms, 50ms) CAUSAL\n"
    "AGGREGATE {\n"
    "  ch_power: band_power(915.02MHz..915.12MHz),\n"
    "  peak_hz: dominant_freq(),\n"
    "  snr_db: snr(),\n"
    "  cfar_hits: cfar_count()\n"
    "}\n"
    "RETURNING confidence(95%)";

// Joins count copies with ", " between them and none at the ends, so the result can follow
// TRANSFORM directly.
std::string repeat(std::string_view item, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? ", " : "") + std::string(item);
    return out;
}

// The figures follow from the plan lengths. In the default query, 7 logical entries give 8
// registers before and 8 + 4*7 = 36 uJ; fusing 3 filters saves 4*(3-1) = 8, leaving 28 uJ. Its 5
// kernel entries need 3 registers, and 3*512 = 1536 scratch bytes. With twenty notches, 22 entries
// would give 96 uJ, capped at 64, and the saving of 76 then meets the floor of 5.
TEST(ZuredPlans, WorkedPlans) {
    struct Case {
        std::string query;
        std::vector<std::string> logical;  // empty: not compared
        std::vector<std::string> kernel;
        // Counts only filters in runs of two or more; a lone filter stays a BiquadFilter and adds
        // nothing here.
        uint64_t fused_filters;
        uint32_t reg_saving;
        uint64_t regs_before, regs_after, scratch_bytes;
        uint32_t energy_before_uj, energy_after_uj;
    };
    // Several rows pin defaults too: without a WINDOW the plan prints sliding(200ms, 50ms) CAUSAL,
    // without metrics it reduces to 1 output, and without RETURNING the confidence is 95%. A
    // high-pass upper edge is its cutoff plus 1 MHz, so 10 kHz prints as 10000..1010000. The join
    // window is cut to whole milliseconds, 1999us becoming 1ms.
    const Case kCases[] = {
        {std::string(kDefaultQuery),
         {"LoadSignal(r0 <- rf.ism_915.iq)", "DcBlock()", "LowpassFilter(0..1200000 Hz)",
          "HighpassFilter(10000..1010000 Hz)", "NotchFilter(60..60 Hz)", "Radix2FFT(n=256)",
          "Window(sliding(200ms, 50ms) CAUSAL) -> Reduce(4 metrics)"},
         {"LoadSignal(r0 <- rf.ism_915.iq)", "DcBlock(in-place r0)",
          "FusedBiquadCascade(sections=3 \xC2\xB7 Hillis-Steele 2x2 parallel scan)", "Radix2FFT(n=256, Hann)",
          "ReduceUncertain(CI=95% -> 4 outputs)"},
         3,
         8,
         8,
         3,
         1536,
         36,
         28},
        // Two runs: only the second, of two filters, fuses.
        {"FROM a TRANSFORM lowpass(1MHz), fft(256), highpass(1kHz), notch(50Hz)",
         {"LoadSignal(r0 <- a)", "LowpassFilter(0..1000000 Hz)", "Radix2FFT(n=256)", "HighpassFilter(1000..1001000 Hz)",
          "NotchFilter(50..50 Hz)", "Window(sliding(200ms, 50ms) CAUSAL) -> Reduce(1 metrics)"},
         {"LoadSignal(r0 <- a)", "BiquadFilter(Lowpass 0..1000000 Hz)", "Radix2FFT(n=256, Hann)",
          "FusedBiquadCascade(sections=2 \xC2\xB7 Hillis-Steele 2x2 parallel scan)",
          "ReduceUncertain(CI=95% -> 1 outputs)"},
         2,
         4,
         7,
         3,
         1536,
         32,
         28},
        // No steps, no metrics.
        {"FROM a",
         {"LoadSignal(r0 <- a)", "Window(sliding(200ms, 50ms) CAUSAL) -> Reduce(1 metrics)"},
         {"LoadSignal(r0 <- a)", "ReduceUncertain(CI=95% -> 1 outputs)"},
         0,
         0,
         3,
         2,
         1024,
         16,
         16},
        // Every other step form, the join and the correlation.
        {"FROM b ASOF JOIN s WITHIN 1999us TRANSFORM iq_balance(), osl_tdr(70%), demod(FM), envelope(), "
         "otfs_dd(36kHz), orbgrand(16, 68), isac_2d(420), ntn_sib19(550), fhss_hop(32), omp_sparse(20) "
         "CORRELATE WITH r USING m WINDOW w AGGREGATE { a: snr(), b: rms() } RETURNING 90%",
         {"LoadSignal(r0 <- b)", "AsofJoin(r1 <- s WITHIN 1ms)", "IqBalance()",
          "VnaOslCalibrate() -> InverseDftTdr(vf=70%)", "BasebandDemod(fm) -> WavPcm8k", "Envelope()",
          "ISFFT() -> SFFT(36000Hz)", "LlrSort() -> OrbGrandSearch()", "QpskDemod() -> Radar2dFft(420dm)",
          "EphemerisSlant(550km) -> DopplerTa()", "LfsrHop(32) -> JammerCheck()", "RademacherProj(20) -> GreedyOmp()",
          "LoadRef(r) -> Correlate(m)", "Window(w) -> Reduce(2 metrics)"},
         {"LoadSignal(r0 <- b)", "AsofJoin(r1 <- s WITHIN 1ms)", "IqBalance(in-place r0)",
          "FusedOslInverseDftTdr(vf=70%)", "BasebandDemod(fm)", "Envelope()", "FusedOTFS8x8(36000Hz)",
          "OrbGrandPpv(rate=68%)", "JointIsacGrid(420dm)", "Rel19Sib19Precomp(550km)", "FusedGoldFhss(32ch)",
          "CompressiveOmp(20/64)", "CrossCorrelate128(r, m)", "ReduceUncertain(CI=90% -> 2 outputs)"},
         0,
         0,
         15,
         3,
         1536,
         64,
         64},  // 14 logical entries: the energy stops at 64
        // 13 logical entries stay below the cap.
        {"FROM a TRANSFORM " + repeat("envelope()", 11), {}, {}, 0, 0, 14, 3, 1536, 60, 60},
        // A long run: the saving exceeds the energy, which stops at 5.
        {"FROM a TRANSFORM " + repeat("notch(1kHz)", 20), {}, {}, 20, 76, 23, 2, 1024, 64, 5},
        // Three entries in the kernel still use two registers.
        {"FROM a TRANSFORM lowpass(1MHz), notch(1kHz)", {}, {}, 2, 4, 5, 2, 1024, 24, 20},
        // A huge accepted edge prints as given: the default upper edge saturates.
        {"FROM a TRANSFORM highpass(18446744073709551615)",
         {"LoadSignal(r0 <- a)", "HighpassFilter(18446744073709551615..18446744073709551615 Hz)",
          "Window(sliding(200ms, 50ms) CAUSAL) -> Reduce(1 metrics)"},
         {"LoadSignal(r0 <- a)", "BiquadFilter(Highpass 18446744073709551615..18446744073709551615 Hz)",
          "ReduceUncertain(CI=95% -> 1 outputs)"},
         0,
         0,
         4,
         2,
         1024,
         20,
         20},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.query);
        const ZuredPlan plan = build_zured_plans(parsed(c.query));
        // An empty logical list skips both plan comparisons, so a row that leaves it out must not
        // rely on its kernel list being checked. The numeric fields below are compared for every
        // row.
        if (!c.logical.empty()) {
            EXPECT_EQ(plan.logical, c.logical);
            EXPECT_EQ(plan.kernel, c.kernel);
        }
        EXPECT_EQ(plan.fused_filters, c.fused_filters);
        EXPECT_EQ(plan.reg_saving, c.reg_saving);
        EXPECT_EQ(plan.regs_before, c.regs_before);
        EXPECT_EQ(plan.regs_after, c.regs_after);
        EXPECT_EQ(plan.scratch_bytes, c.scratch_bytes);
        EXPECT_EQ(plan.energy_before_uj, c.energy_before_uj);
        EXPECT_EQ(plan.energy_after_uj, c.energy_after_uj);
    }
}

}  // namespace check_plan_test
}  // namespace
