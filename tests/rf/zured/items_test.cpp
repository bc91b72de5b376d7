/*
 * Pins down how the single items of a ZurED query are read: comma splitting, parenthesis slicing,
 * integer arguments, transform steps and metric specs. The tests walk tables of texts and compare
 * the whole result, so a row also fixes the fields that come from defaults. The small readers are
 * tested first, and the rows of the two item parsers show the same rules at work: an integer that
 * does not fit its reader, for example, ends up as the default of a step. Malformed text must give
 * either no value or a stated default.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rf/zured/items.hpp"

namespace {
namespace items_test {

using namespace rf::zured;
namespace st = rf::zured::step;
using K = MetricKind;

// Serves both as the largest readable integer and as a filter edge, where adding the default width
// must saturate instead of wrapping to a small frequency.
constexpr uint64_t kMaxU64 = UINT64_MAX;

// A comma splits only where the bracket counter is exactly 0: openers of all three kinds add 1 and
// closers subtract 1. In f(a,{b,c}),g the commas see 1, 2 and 0, so only the last one splits. A
// stray closer leaves the counter at -1, which blocks the commas after it.
TEST(ZuredItems, SplitTopLevelCommas) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> pieces;
    };
    const Case kCases[] = {
        {"a(1,2), b[3], {c,d}", {"a(1,2)", "b[3]", "{c,d}"}},
        {"a), b, c", {"a), b, c"}},  // the counter stands at -1 at both commas
        {"(], x", {"(]", "x"}},      // kinds are not matched: the "]" closes the "("
        {"([), x", {"([), x"}},      // +1 +1 -1 = 1 at the comma
        {" a ,, ,b ", {"a", "b"}},   // trimmed, empty pieces dropped
        {"", {}},
        {" , ", {}},
        {"x\xE2\x80\xA8,y", {"x", "y"}},  // trimming uses Unicode white space
        {"f(a,{b,c}),g", {"f(a,{b,c})", "g"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        const auto got = split_top_level_commas(c.text);
        // The result is copied into a vector of views for the comparison, so the order and number
        // of pieces count as well as their text.
        EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), c.pieces);
    }
}

// These readers fit into a chain: slice after the parenthesis, slice up to the closing one, read
// an integer. An absent value is passed on as absent, so a caller can leave the check to the end
// of the chain.
TEST(ZuredItems, ArgumentReaders) {
    using O = std::optional<std::string_view>;
    // The slice keeps the closing parenthesis; removing it is the job of slice_to_close_paren.
    EXPECT_EQ(slice_after_open_paren("fft(256)"), O("256)"));
    EXPECT_EQ(slice_after_open_paren("fft"), std::nullopt);
    // The cut is at the last ")", so an argument with parentheses of its own survives.
    EXPECT_EQ(slice_to_close_paren(O("a)b)c")), O("a)b"));
    EXPECT_EQ(slice_to_close_paren(O("abc")), std::nullopt);
    EXPECT_EQ(slice_to_close_paren(std::nullopt), std::nullopt);

    struct Case {
        // Optional, because absent and empty are separate inputs here; both must give no value.
        O text;
        std::optional<uint64_t> u64;
        std::optional<uint32_t> u32;
        std::optional<uint16_t> u16;
        std::optional<uint8_t> u8;
        // The percent reader trims, removes trailing percent signs and then reads 8 bits without
        // trimming again. So 66%% gives 66, while 66 % leaves a number with a blank behind it and
        // gives nothing.
        std::optional<uint8_t> pct;
    };
    // After trimming, only digits with an optional leading plus are accepted: a unit, a point, a
    // minus sign or an inner blank rejects the whole text. Width is checked per reader, so 65536
    // is read at 64 and 32 bits but not at 16 or 8.
    const Case kCases[] = {
        {O("42"), 42, 42, 42, 42, 42},
        {O(" +7 "), 7, 7, 7, 7, 7},
        {O("255"), 255, 255, 255, 255, 255},
        {O("256"), 256, 256, 256, std::nullopt, std::nullopt},  // beyond 8 bits: no value, no clamp
        {O("65536"), 65536, 65536, std::nullopt, std::nullopt, std::nullopt},
        {O("4294967296"), 4294967296ull, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O("18446744073709551615"), kMaxU64, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O("18446744073709551616"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O("66%"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 66},
        {O("66%%"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 66},
        {O("66 %"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // blank kept
        {O("300%"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O(""), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O("+"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O("-1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O("1 2"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O("5ms"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {O("1.5"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        // The substitute text keeps the absent row apart from the empty one in a failure message.
        SCOPED_TRACE(std::string(c.text.value_or("<absent>")));
        EXPECT_EQ(parse_arg_u64(c.text), c.u64);
        EXPECT_EQ(parse_arg_u32(c.text), c.u32);
        EXPECT_EQ(parse_arg_u16(c.text), c.u16);
        EXPECT_EQ(parse_arg_u8(c.text), c.u8);
        EXPECT_EQ(parse_arg_percent_u8(c.text), c.pct);
    }

    struct Second {
        O text;
        std::optional<uint8_t> value;
    };
    // The second argument is found by top-level splitting, so the comma inside (1,2) does not
    // count. A missing second argument and one above 255 give the same empty result, and a caller
    // cannot tell them apart.
    const Second kSecond[] = {
        {O("16, 70"), 70},
        {O("16"), std::nullopt},
        {O("16, 300"), std::nullopt},
        {O("(1,2), 9"), 9},
        {O(", 5"), std::nullopt},  // the empty first piece is dropped: one piece
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : kSecond) {
        SCOPED_TRACE(std::string(c.text.value_or("<absent>")));
        EXPECT_EQ(parse_second_arg_u8(c.text), c.value);
    }
}

// Names match without regard to case or outer blanks, but strictness differs by step. Filters,
// otfs_dd and demod give no step without a complete pair of parentheses, while fft, orbgrand and
// dc_block are accepted bare. That is why fft(512 without its ")" still becomes an fft, with the
// default of 256.
TEST(ZuredItems, TransformSteps) {
    struct Case {
        std::string_view text;
        // No step is an ordinary outcome for text of no known form; a pipeline query skips such a
        // segment without an error.
        std::optional<TransformStep> step;
    };
    // A missing high edge lies 50 kHz above the low one for bandpass and 1 MHz above it for
    // highpass: bandpass(902MHz) ends at 902,050,000. Integers take two paths: a value that fits
    // the reader is clamped, one that does not gives the default. So fhss_hop(200) is clamped to
    // 128 but fhss_hop(100000) becomes 64, and omp_sparse(5) is raised to 16 but omp_sparse(300)
    // becomes 20.
    const Case kCases[] = {
        // Filters and their default edges.
        {"bandpass(902MHz)", st::Filter{902'000'000, 902'050'000, "Bandpass"}},
        {"bandpass(5kHz, 450kHz)", st::Filter{5'000, 450'000, "Bandpass"}},
        {"bandpass()", st::Filter{1'000, 51'000, "Bandpass"}},
        {"bandpass(x, y)", st::Filter{1'000, 51'000, "Bandpass"}},
        {"bandpass(2MHz, 1MHz)", st::Filter{2'000'000, 1'000'000, "Bandpass"}},  // hi may be below lo
        {"BandPass(869MHz, 894MHz)", st::Filter{869'000'000, 894'000'000, "Bandpass"}},
        {"bandpass(18446744073709551615)", st::Filter{kMaxU64, kMaxU64, "Bandpass"}},  // saturates, no wrap
        {"lowpass(1.2MHz)", st::Filter{0, 1'200'000, "Lowpass"}},
        {"lowpass()", st::Filter{0, 100'000, "Lowpass"}},
        {"highpass(10kHz)", st::Filter{10'000, 1'010'000, "Highpass"}},
        {"highpass(823MHz)", st::Filter{823'000'000, 824'000'000, "Highpass"}},
        {"highpass(18446744073709551615)", st::Filter{kMaxU64, kMaxU64, "Highpass"}},
        {"highpass(nope)", st::Filter{1'000, 1'001'000, "Highpass"}},
        {"notch(60Hz)", st::Filter{60, 60, "Notch"}},
        {"notch()", st::Filter{60, 60, "Notch"}},
        {"notch(50Hz, 3)", st::Filter{50, 50, "Notch"}},
        {"lowpass(1MHz", std::nullopt},  // strict: no ')'
        {"lowpass", std::nullopt},       // strict prefix needs '('
        {"notch)(", std::nullopt},       // the ')' must follow the first '('
        // Step forms without fields.
        {"dc_block()", st::DcBlock{}},
        {"dc_block", st::DcBlock{}},
        {"  IQ_Balance() ", st::IqBalance{}},
        {"envelope()", st::Envelope{}},
        // Clamped and defaulted integers.
        {"fft(8)", st::Fft{64}},
        {"fft(100)", st::Fft{100}},
        {"fft(5000)", st::Fft{1024}},
        {"fft(x)", st::Fft{256}},
        {"fft", st::Fft{256}},
        {"fftw", st::Fft{256}},
        {"fft(512", st::Fft{256}},
        {"fft(18446744073709551616)", st::Fft{256}},
        {"osl_tdr(99%)", st::OslTdr{95}},
        {"osl_tdr(300%)", st::OslTdr{66}},
        {"osl_tdr(66 %)", st::OslTdr{66}},
        {"osl_tdr(10)", st::OslTdr{50}},
        {"osl_tdr(70%)", st::OslTdr{70}},
        {"fhss_hop(16)", st::FhssHop{32}},
        {"fhss_hop(100000)", st::FhssHop{64}},
        {"fhss_hop(200)", st::FhssHop{128}},
        {"ntn_sib19(100)", st::NtnSib19{340}},
        {"ntn_sib19(40000)", st::NtnSib19{35'786}},
        {"ntn_sib19(550)", st::NtnSib19{550}},
        {"omp_sparse(300)", st::OmpSparse{20}},
        {"omp_sparse(5)", st::OmpSparse{16}},
        {"omp_sparse(20)", st::OmpSparse{20}},
        {"isac_2d(420)", st::Isac2d{420}},
        {"isac_2d(1)", st::Isac2d{40}},
        {"isac_2d(9999)", st::Isac2d{600}},
        {"isac_2d(-5)", st::Isac2d{420}},
        {"orbgrand(16)", st::OrbGrand{68}},
        {"orbgrand(16, 70)", st::OrbGrand{70}},
        {"orbgrand", st::OrbGrand{68}},
        {"orbgrand(16, 255)", st::OrbGrand{255}},  // no limits
        {"otfs_dd(90kHz)", st::OtfsDd{60'000}},
        {"otfs_dd(36kHz)", st::OtfsDd{36'000}},
        {"otfs_dd()", st::OtfsDd{36'000}},
        {"otfs_dd(18446744073709551615)", st::OtfsDd{60'000}},
        {"otfs_dd", std::nullopt},
        {"demod(AFSK1200)", st::Demod{"afsk1200"}},
        {"demod( fm )", st::Demod{"fm"}},
        {"demod()", st::Demod{""}},
        {"demod(afsk1200", std::nullopt},
        // No form.
        {"", std::nullopt},
        {"foo(1)", std::nullopt},
        {"WHERE x", std::nullopt},
        {"TRANSFORM fft(256)", std::nullopt},
        {"band_power(1MHz)", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        // The comparison covers the kind of step, its fields and the filter's label, which is
        // "Bandpass" however the query spells it.
        EXPECT_EQ(parse_transform_step(c.text), c.step);
    }
}

// The kind is matched without regard to case, while the name before the colon is trimmed and keeps
// its case. snr_mean() must come out as Snr although it also contains mean().
TEST(ZuredItems, MetricSpecs) {
    struct Case {
        std::string_view text;
        // An unknown expression still gives a spec, of kind Other, so the metric stays in the
        // list. In these rows only a missing colon or an unclosed band_power( gives none.
        std::optional<MetricSpec> spec;
    };
    // The band_power fallback depends on the separator. With ".." a bad side takes its own
    // default, 914.8 MHz low or 915.3 MHz high; with a bad second value after a comma, or one
    // value alone, the high edge is the low edge plus 500 kHz. The edges are then sorted, unlike
    // those of a bandpass step: junk..2MHz starts as 914.8 MHz to 2 MHz and comes out as 2,000,000
    // and 914,800,000.
    const Case kCases[] = {
        {"ch_power: band_power(915.02MHz..915.12MHz)", MetricSpec{K::BandPower, "ch_power", 915'020'000, 915'120'000}},
        {"x: band_power(894MHz..869MHz)", MetricSpec{K::BandPower, "x", 869'000'000, 894'000'000}},
        {"x: band_power()", MetricSpec{K::BandPower, "x", 914'800'000, 915'300'000}},
        {"x: band_power(915MHz)", MetricSpec{K::BandPower, "x", 915'000'000, 915'500'000}},
        {"x: band_power(1MHz, 2MHz)", MetricSpec{K::BandPower, "x", 1'000'000, 2'000'000}},
        {"x: band_power(1MHz, junk)", MetricSpec{K::BandPower, "x", 1'000'000, 1'500'000}},
        {"x: band_power(junk..2MHz)", MetricSpec{K::BandPower, "x", 2'000'000, 914'800'000}},
        {"x: band_power(1MHz..)", MetricSpec{K::BandPower, "x", 1'000'000, 915'300'000}},
        {"x: BAND_POWER(18446744073709551615)", MetricSpec{K::BandPower, "x", kMaxU64, kMaxU64}},  // saturates
        {"x: band_power(1MHz", std::nullopt},
        {"x: band_power", MetricSpec{K::Other, "x", 0, 0}},
        {"cfar_hits: cfar_count()", MetricSpec{K::Cfar, "cfar_hits", 0, 0}},
        {"snr()", std::nullopt},
        {" Peak Hz : dominant_freq() ", MetricSpec{K::DominantFreq, "Peak Hz", 0, 0}},
        {": snr()", MetricSpec{K::Snr, "", 0, 0}},
        {"a: snr_mean()", MetricSpec{K::Snr, "a", 0, 0}},
        {"a: fault_z_ohm()", MetricSpec{K::FaultOhm, "a", 0, 0}},
        {"a: tdr_fault_cm()", MetricSpec{K::FaultCm, "a", 0, 0}},
        {"a: xcorr_peak()", MetricSpec{K::Xcorr, "a", 0, 0}},
        {"a: coherence()", MetricSpec{K::Xcorr, "a", 0, 0}},
        {"a: lag_us()", MetricSpec{K::LagUs, "a", 0, 0}},
        {"a: harvest_margin_mw()", MetricSpec{K::HarvestMargin, "a", 0, 0}},
        {"a: RMS()", MetricSpec{K::Rms, "a", 0, 0}},
        {"a: spectral_entropy()", MetricSpec{K::Entropy, "a", 0, 0}},
        {"a: mean()", MetricSpec{K::Mean, "a", 0, 0}},
        {"a: vswr()", MetricSpec{K::Vswr, "a", 0, 0}},
        {"a: otfs_sinr_db()", MetricSpec{K::OtfsSinr, "a", 0, 0}},
        {"a: otfs_gain_db()", MetricSpec{K::OtfsGain, "a", 0, 0}},
        {"a: ppv_rate_bpcu()", MetricSpec{K::PpvRate, "a", 0, 0}},
        {"a: grand_queries()", MetricSpec{K::GrandQueries, "a", 0, 0}},
        {"a: isac_range_dm()", MetricSpec{K::IsacRangeDm, "a", 0, 0}},
        {"a: isac_vel_dms()", MetricSpec{K::IsacVelDms, "a", 0, 0}},
        {"a: ntn_ta_us()", MetricSpec{K::NtnTaUs, "a", 0, 0}},
        {"a: ntn_doppler_hz()", MetricSpec{K::NtnDopplerHz, "a", 0, 0}},
        {"a: fhss_gain_db()", MetricSpec{K::FhssGainDb, "a", 0, 0}},
        {"a: omp_savings_pct()", MetricSpec{K::OmpSavingsPct, "a", 0, 0}},
        {"a: cfar_hits()", MetricSpec{K::Cfar, "a", 0, 0}},
        {"snr: whatever()", MetricSpec{K::Other, "snr", 0, 0}},  // only the expression decides
        {"a: b: snr()", MetricSpec{K::Snr, "a", 0, 0}},          // first ':' splits
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        // Comparing the whole spec also checks that metrics without a band leave both edges at 0.
        EXPECT_EQ(parse_metric_spec(c.text), c.spec);
    }
}

}  // namespace items_test
}  // namespace
