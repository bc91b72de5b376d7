// ZurED execution: the correlation series, metric evaluation, the payload and series
// priorities over a record of engine outputs, and whole queries through the entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.hpp"
#include "base/hex.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "rf/iq/iq_capture.hpp"
#include "rf/zured/run.hpp"

namespace {
namespace run_test {

using namespace rf::zured;

// Expected payload when neither an engine nor the demodulator supplied one. C2 B7 is the middle
// dot in UTF-8; the blank behind it ends the escape, which a hex digit would extend.
constexpr std::string_view kTelemetryPayload =
    "Verified companion telemetry (ZorvikMesa 48B ZMB1 Telemetry \xC2\xB7 48 B CRC=true)";

// An analysis whose spectrum rises by 0.10 dB per bin, so a band power names its top bin.
rf::IqAnalysis ramp_analysis(uint64_t samples) {
    rf::IqAnalysis a;
    // Becomes the n of the metrics once the minimum of 64 has been applied.
    a.samples = samples;
    a.spectrum.resize(256);
    // In hundredths of a dB: bin 0 holds -115.00 and bin 255 holds -89.50. No value occurs twice,
    // so a maximum over a range can be traced to one bin.
    for (size_t b = 0; b < 256; ++b) a.spectrum[b] = -11500 + static_cast<int32_t>(b) * 10;
    // The CFAR metric counts bins more than 8.00 dB above this floor, that is above -94.20. Bin
    // 208 lies exactly on that limit and is not counted, which leaves 47 bins.
    a.noise_floor_cdb = -10220;  // bin 128
    // Tenths of a dB, so the SNR metric reads 59.00 unless a demodulator result replaces it.
    a.snr_db_x10 = 590;
    // 16 bins of 4 kHz above the centre; the dominant frequency metric prints it as 64.00 kHz_off.
    a.peak_offset_hz = 64'000;
    return a;
}

// Outputs of a run in which only the spectrum analysis took place. The optional engine results
// stay unset, so metrics that need them use their defaults, and a test adds just the result it is
// about.
ZuredOutputs plain_outputs(uint64_t samples = 0) {
    ZuredOutputs o;
    o.analysis = ramp_analysis(samples);
    // Puts bin 128 at 915 MHz, which the band power ranges below rely on.
    o.centre_hz = 915'000'000;
    return o;
}

// Kinds other than band power are evaluated here with both edges at 0. The fixed name lets a test
// check that it is carried into the result.
MetricSpec spec(MetricKind kind, uint64_t lo_hz = 0, uint64_t hi_hz = 0) { return {kind, "m", lo_hz, hi_hz}; }

// The series is fixed data: the pattern (17 * i) % 35 - 17, with a pulse in its place around index
// 14. The first six entries show the bare pattern, for example 85 % 35 - 17 = -2 at index 5.
TEST(ZuredRun, CorrelationSeries) {
    const auto series = zured_correlation_series();
    const int32_t kFirst[] = {-17, 0, 17, -1, 16, -2, 664, 498, 0, -558, -832, -617, 0, 676, 1000};
    for (size_t i = 0; i < std::size(kFirst); ++i) EXPECT_EQ(series[i], kFirst[i]) << i;
    // Index 11: -11565 * 874 / 16384 = -616.9, floored by the arithmetic shift.
    EXPECT_EQ(series[11], -617);
    // Mirrors index 13, so the 1000 between them stands alone as the maximum.
    EXPECT_EQ(series[15], 676);
    // 2159 % 35 is 24, so the last entry is 7: the pulse has ended before it.
    EXPECT_EQ(series[127], (17 * 127) % 35 - 17);
    EXPECT_EQ(zured_correlation_peak(series), (CorrelationPeak{1000, 14}));
    // Entries 0 and 1 never count; a tie keeps the earlier entry; nothing positive keeps (0, 0).
    const int32_t kEarly[] = {5000, 5000, 3, 7, 7, 1};
    // Both 5000s are skipped, then 3 and the first 7 raise the maximum. The second 7 is not
    // greater, so index 3 stays.
    EXPECT_EQ(zured_correlation_peak(kEarly), (CorrelationPeak{7, 3}));
    const int32_t kNegative[] = {1, 1, -5, 0, -1};
    // The search starts from value 0 at index 0 and needs a strictly greater entry, so the 0 at
    // index 3 changes nothing.
    EXPECT_EQ(zured_correlation_peak(kNegative), (CorrelationPeak{0, 0}));
}

// Value and uncertainty are held in thousandths and cut, not rounded, to two decimals in the text.
// The uncertainty is base * k * z / 1e6, with k = 1000 / isqrt(n) and z = 1960 at 95%. Mean has
// base 1800; with n = 64, k is 125 and 1800 * 125 * 1960 / 1e6 = 441, printed as 0.44.
TEST(ZuredRun, MetricTexts) {
    ZuredOutputs asof = plain_outputs();
    asof.asof = true;
    struct Case {
        MetricKind kind;
        uint8_t confidence;
        // 0 and 10 show the lower limit of 64 for n; 5928 and 5929 lie on either side of the step
        // at 77 * 77.
        uint64_t samples;
        // Moves the harvest margin from 142.00 to 184.50 mW; the other rows leave it false.
        bool asof;
        std::string_view text;
    };
    const Case kCases[] = {
        {MetricKind::Mean, 95, 0, false, "-62.40 \xC2\xB1 0.44 dBm (95% CI \xC2\xB7 n=64)"},
        // Without TDR the default VSWR; 45*125*1960/1e6 = 11 lifts to the floor of 20.
        {MetricKind::Vswr, 95, 10, false, "1.12 \xC2\xB1 0.02 :1 (95% CI \xC2\xB7 n=64)"},
        // k = 1000/isqrt(n): 13 at n = 5928 (isqrt 76), 12 from 5929 (isqrt 77) on.
        {MetricKind::Mean, 95, 5928, false, "-62.40 \xC2\xB1 0.04 dBm (95% CI \xC2\xB7 n=5928)"},
        {MetricKind::Mean, 95, 5929, false, "-62.40 \xC2\xB1 0.04 dBm (95% CI \xC2\xB7 n=5929)"},
        {MetricKind::HarvestMargin, 95, 0, false, "142.00 \xC2\xB1 0.83 mW (95% CI \xC2\xB7 n=64)"},
        {MetricKind::HarvestMargin, 95, 0, true, "184.50 \xC2\xB1 0.83 mW (95% CI \xC2\xB7 n=64)"},
        {MetricKind::Xcorr, 99, 1024, false, "1.00 \xC2\xB1 0.02 rho (99% CI \xC2\xB7 n=1024)"},
        {MetricKind::LagUs, 99, 1024, false, "27343.00 \xC2\xB1 0.07 us (99% CI \xC2\xB7 n=1024)"},
        {MetricKind::Entropy, 90, 64, false, "3.82 \xC2\xB1 0.03 bits (90% CI \xC2\xB7 n=64)"},
        {MetricKind::DominantFreq, 95, 1024, false, "64.00 \xC2\xB1 0.11 kHz_off (95% CI \xC2\xB7 n=1024)"},
        {MetricKind::Snr, 95, 1024, false, "59.00 \xC2\xB1 0.07 dB (95% CI \xC2\xB7 n=1024)"},
        {MetricKind::Other, 95, 1024, false, "59.00 \xC2\xB1 0.07 dB (95% CI \xC2\xB7 n=1024)"},
        // Bins above -102.20 + 8.00 dB: 209..255.
        {MetricKind::Cfar, 95, 1024, false, "47.00 \xC2\xB1 0.03 bins (95% CI \xC2\xB7 n=1024)"},
        // Engine defaults when the engines did not run.
        {MetricKind::FaultCm, 95, 0, false, "415.00 \xC2\xB1 1.83 cm (95% CI \xC2\xB7 n=64)"},
        {MetricKind::FaultOhm, 95, 0, false, "22.40 \xC2\xB1 0.20 Ohm (95% CI \xC2\xB7 n=64)"},
        {MetricKind::Rms, 95, 0, false, "8.40 \xC2\xB1 0.15 u16 (95% CI \xC2\xB7 n=64)"},
        {MetricKind::OtfsSinr, 95, 0, false, "14.80 \xC2\xB1 0.22 dB (95% CI \xC2\xB7 n=64)"},
        {MetricKind::OtfsGain, 95, 0, false, "7.20 \xC2\xB1 0.18 dB (95% CI \xC2\xB7 n=64)"},
        {MetricKind::PpvRate, 95, 0, false, "2.45 \xC2\xB1 0.02 bpcu (95% CI \xC2\xB7 n=64)"},
        {MetricKind::GrandQueries, 95, 0, false, "2.00 \xC2\xB1 0.04 q (95% CI \xC2\xB7 n=64)"},
        {MetricKind::IsacRangeDm, 95, 0, false, "420.00 \xC2\xB1 0.36 dm (95% CI \xC2\xB7 n=64)"},
        {MetricKind::IsacVelDms, 95, 0, false, "-45.00 \xC2\xB1 0.22 dm/s (95% CI \xC2\xB7 n=64)"},
        {MetricKind::NtnTaUs, 95, 0, false, "4996.00 \xC2\xB1 2.94 us (95% CI \xC2\xB7 n=64)"},
        {MetricKind::NtnDopplerHz, 95, 0, false, "-33000.00 \xC2\xB1 11.02 Hz (95% CI \xC2\xB7 n=64)"},
        {MetricKind::FhssGainDb, 95, 0, false, "18.10 \xC2\xB1 0.09 dB (95% CI \xC2\xB7 n=64)"},
        {MetricKind::OmpSavingsPct, 95, 0, false, "68.00 \xC2\xB1 0.36 % (95% CI \xC2\xB7 n=64)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        // Built anew for each row, so that no setting of one row reaches the next.
        ZuredOutputs o = plain_outputs(c.samples);
        o.asof = c.asof;
        const MetricResult m = evaluate_zured_metric(spec(c.kind), o, c.confidence);
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.name, "m");
        EXPECT_EQ(m.confidence_pct, c.confidence);
        // The minimum of 64 also keeps k defined, since isqrt(0) would be a zero divisor.
        EXPECT_EQ(m.n, std::max<uint64_t>(64, c.samples));
    }
    // The k step itself: 1800*13*1960/1e6 = 45 just below 5929, 1800*12*1960/1e6 = 42 from it on.
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::Mean), plain_outputs(5928), 95).uncertainty, 45);
    // 45 and 42 thousandths both print as 0.04 in the table above, so only the raw field can show
    // the step.
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::Mean), plain_outputs(5929), 95).uncertainty, 42);
}

// Engine results replace the defaults of the table above, each with its own factor to thousandths:
// tenths are multiplied by 100, hundredths by 10 and whole centimetres by 1000.
TEST(ZuredRun, EngineAndDemodulatorValues) {
    ZuredOutputs o = plain_outputs(1024);
    // Assigning a default-constructed result engages the optional; after that only the fields read
    // by the metrics under test are filled in.
    o.demod = rf::AudioDemodResult{};
    // 31.1 dB is far from the analysis's 59.0, so the value shows which source was used. The
    // uncertainty shows it too: 1100 * 31 * 1960 / 1e6 = 66 prints as 0.06, where base 1200 would
    // give 72 and 0.07.
    o.demod->snr_x10 = 311;
    o.demod->rms = 12847;
    o.tdr = rf::TdrReport{};
    o.tdr->vswr_x100 = 153;
    o.tdr->fault_cm = 420;
    o.tdr->fault_impedance_x10 = 315;
    // The demodulator's SNR takes base 1100, the analysis's 1200.
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::Snr), o, 95).text,
              "31.10 \xC2\xB1 0.06 dB (95% CI \xC2\xB7 n=1024)");
    // The factor of 10 treats the RMS as hundredths, so 12847 stands for 128.47.
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::Rms), o, 95).value, 128'470);
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::Vswr), o, 95).value, 1530);
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::FaultCm), o, 95).value, 420'000);
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::FaultOhm), o, 95).value, 31'500);
    // Other keeps the analysis's SNR even when demodulation ran.
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::Other), o, 95).value, 59'000);
}

// The bin is 128 + (f - centre) / 4000, cut toward zero and limited to 0..255. Cutting toward zero
// makes bin 128 cover both sides of the centre: an offset of -3999 Hz stays at 128, where a floor
// would give 127.
TEST(ZuredRun, BandPowerBins) {
    constexpr uint64_t kCentre = 915'000'000;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t f_hz;
        size_t bin;
    };
    // The last two rows have offsets beyond the signed 64-bit range. A plain signed difference
    // would wrap to a negative number there and end in bin 0 instead of 255.
    const Case kCases[] = {
        {kCentre, 128},
        {kCentre + 3999, 128},
        {kCentre + 4000, 129},
        {kCentre - 3999, 128},
        {kCentre - 4000, 127},
        {kCentre + 508'000, 255},
        {kCentre + 600'000, 255},
        {kCentre - 512'000, 0},
        {kCentre - 512'001, 0},
        {0, 0},
        {kMax, 255},
        {kMax - 1, 255},
    };
    for (const Case& c : kCases) EXPECT_EQ(zured_band_power_bin(c.f_hz, kCentre), c.bin) << c.f_hz;
    // The same huge distance in the other direction must end at the lower limit.
    EXPECT_EQ(zured_band_power_bin(0, kMax), 0u);

    // Over the ramp spectrum the value names the top bin of the range.
    const ZuredOutputs o = plain_outputs();
    // Both edges fall into bin 255, so the range is a single bin at -89.50 dB, or -89,500
    // thousandths.
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::BandPower, kMax, kMax), o, 95).value, (-11500 + 2550) * 10);
    // Both edges are limited to bin 0, so a band wholly below the spectrum still yields a value.
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::BandPower, 0, kCentre - 512'001), o, 95).value, -115'000);
    // Offsets of 20 and 120 kHz give the bins 128 + 5 and 128 + 30. The strongest one on the ramp
    // is 158, at -115.00 + 15.80 = -99.20.
    EXPECT_EQ(evaluate_zured_metric(spec(MetricKind::BandPower, 915'020'000, 915'120'000), o, 95).text,
              "-99.20 \xC2\xB1 0.35 dBm (95% CI \xC2\xB7 n=64)");  // bins 133..158
}

// A query without metrics still reports two, the dominant frequency and the SNR, in this order.
TEST(ZuredRun, DefaultMetrics) {
    const std::vector<MetricResult> m = evaluate_zured_metrics({}, plain_outputs(1024), 95);
    // ASSERT ends the test on a wrong size, since the indexing below would otherwise read past the
    // end of the vector.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].name, "peak_hz");
    EXPECT_EQ(m[0].unit, "kHz_off");
    EXPECT_EQ(m[1].name, "snr_db");
    EXPECT_EQ(m[1].unit, "dB");
}

// Which engine's output is the payload and which the series.
TEST(ZuredRun, PayloadAndSeriesPriority) {
    // Each report carries its own name as text, and the series differ in value or length, so a
    // result can be traced to its source. The payload order is OTFS, ISAC, NTN, FHSS, OMP,
    // ORBGRAND, demodulator, TDR, then the fixed text. The series has an order of its own: OTFS,
    // ISAC, TDR, correlation, demodulator preview, spectrum.
    rf::OtfsReport otfs;
    otfs.summary = "otfs";
    otfs.grid.assign(64, 7);
    rf::IsacReport isac;
    isac.summary = "isac";
    isac.range_doppler_64.assign(64, 9);
    rf::NtnSib19Report ntn;
    ntn.summary = "ntn";
    rf::FhssReport fhss;
    fhss.summary = "fhss";
    rf::OmpReport omp;
    omp.summary = "omp";
    rf::OrbgrandReport orbgrand;
    orbgrand.summary = "orbgrand";
    rf::AudioDemodResult demod;
    demod.text = "demod";
    demod.preview = {-3, 4};
    rf::TdrReport tdr;
    tdr.summary = "tdr";
    // Read as signed 16-bit numbers, these entries would come out as -5536.
    tdr.impedance_x10.assign(64, 60000);  // above the signed 16-bit range: widened unsigned

    // The fallback series is every second spectrum bin: 128 values that start at -11500 and rise
    // by 20.
    const std::vector<int32_t> spectrum_even = [] {
        std::vector<int32_t> v;
        for (int b = 0; b < 256; b += 2) v.push_back(-11500 + b * 10);
        return v;
    }();
    const auto corr = zured_correlation_series();
    const std::vector<int32_t> correlation(corr.begin(), corr.end());

    // One bit per engine lets a row name a set. The trace prints the set as a number: 192 is 64 +
    // 128, the demodulator and TDR.
    enum : unsigned { OTFS = 1, ISAC = 2, NTN = 4, FHSS = 8, OMP = 16, ORBGRAND = 32, DEMOD = 64, TDR = 128 };
    struct Case {
        unsigned engines;
        // Kept apart from the engine bits because in these rows it affects the series but not the
        // payload.
        bool correlation;
        std::string_view payload;
        std::string_view series;  // "otfs", "isac", "tdr", "preview", "spectrum" or "correlation"
    };
    // The mixed rows show that payload and series are chosen independently: NTN with TDR takes its
    // text from NTN and its trace from TDR, and the demodulator with correlation gives its own
    // text but the correlation series.
    const Case kCases[] = {
        {OTFS | ISAC | NTN | FHSS | OMP | ORBGRAND | DEMOD | TDR, true, "otfs", "otfs"},
        {ISAC | NTN | TDR, false, "isac", "isac"},
        {NTN | FHSS | TDR, false, "ntn", "tdr"},
        {FHSS | OMP | ORBGRAND, false, "fhss", "spectrum"},
        {OMP | ORBGRAND, true, "omp", "correlation"},
        {ORBGRAND | DEMOD, false, "orbgrand", "preview"},
        {DEMOD | TDR, false, "demod", "tdr"},
        {DEMOD, true, "demod", "correlation"},
        {TDR, true, "tdr", "tdr"},  // only TDR: its summary and its trace
        {0, false, kTelemetryPayload, "spectrum"},
        {0, true, kTelemetryPayload, "correlation"},  // "radar" without CORRELATE
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.engines << " " << c.correlation);
        // Fresh outputs for each row, so an engine that the row does not name is really unset.
        ZuredOutputs o = plain_outputs();
        o.correlation = c.correlation;
        if (c.engines & OTFS) o.otfs = otfs;
        if (c.engines & ISAC) o.isac = isac;
        if (c.engines & NTN) o.ntn = ntn;
        if (c.engines & FHSS) o.fhss = fhss;
        if (c.engines & OMP) o.omp = omp;
        if (c.engines & ORBGRAND) o.orbgrand = orbgrand;
        if (c.engines & DEMOD) o.demod = demod;
        if (c.engines & TDR) o.tdr = tdr;
        EXPECT_EQ(zured_payload(o), c.payload);
        // The last branch takes any name not listed before it, so a misspelt series in a row is
        // compared with the correlation.
        const std::vector<int32_t> expected = c.series == "otfs"       ? otfs.grid
                                              : c.series == "isac"     ? isac.range_doppler_64
                                              : c.series == "tdr"      ? std::vector<int32_t>(64, 60000)
                                              : c.series == "preview"  ? std::vector<int32_t>{-3, 4}
                                              : c.series == "spectrum" ? spectrum_even
                                                                       : correlation;
        EXPECT_EQ(zured_series(o), expected);
    }
}

// Without a capture the run works on a synthesized burst; the last argument asks for real-time
// safety. Several expected values come from calling the engines directly, so those checks pin
// which engine ran and with which parameter, not the engine's own numbers.
TEST(ZuredRun, WholeQueries) {
    // The default gallery query on the synthesized GFSK burst.
    const ZuredResult r = run_zured_query(
        "FROM rf.ism_915.iq\nTRANSFORM dc_block(), lowpass(1.2MHz), highpass(10kHz), notch(60Hz), fft(256)\n"
        "AGGREGATE { peak_hz: dominant_freq() }",
        std::nullopt, true);
    EXPECT_EQ(rf::check_status_text(r.status), "PASS");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.mode, "CAUSAL (real-time safe)");
    EXPECT_EQ(r.metrics.at(0).text, "64.00 \xC2\xB1 0.11 kHz_off (95% CI \xC2\xB7 n=1024)");
    EXPECT_EQ(r.payload, kTelemetryPayload);
    EXPECT_EQ(r.series.size(), 128u);
    EXPECT_EQ(r.spectrum.size(), 256u);
    EXPECT_EQ(r.sample_rate_hz, 1'024'000u);
    EXPECT_EQ(r.centre_hz, 915'000'000u);
    // The receipt is a BLAKE3 hash over the source, three numbers and the text of the first
    // metric, joined by "|". A change in how a metric is formatted therefore changes the receipt
    // as well.
    EXPECT_EQ(r.receipt, base::blake3_hex("rf.ism_915.iq|5|3|28|" + r.metrics[0].text));

    // fhss_hop(32) runs the engine with 64 channels while the plan names 32.
    const ZuredResult fhss = run_zured_query("FROM rf.x TRANSFORM fhss_hop(40), fhss_hop(32)", std::nullopt, true);
    EXPECT_EQ(fhss.payload, rf::run_fhss_alamouti(64).summary);
    EXPECT_EQ(fhss.kernel_plan.at(2), "FusedGoldFhss(32ch)");
    EXPECT_EQ(fhss.metrics.size(), 2u);  // the defaults

    // The last step of a kind counts.
    const ZuredResult otfs = run_zured_query("rf.x |> otfs_dd(1000) |> otfs_dd(36kHz)", std::nullopt, true);
    // The 1000 of the first otfs_dd has no effect; only the 36 kHz of the second reaches the
    // engine.
    EXPECT_EQ(otfs.payload, rf::run_otfs_dd(36'000).summary);
    EXPECT_EQ(otfs.series, rf::run_otfs_dd(36'000).grid);

    // "afsk" in the source demodulates the afsk1200 test capture, not the caller's capture.
    const uint8_t two_samples[] = {0x7f, 0x7f, 0x7f, 0x7f};
    const ZuredResult afsk = run_zured_query("FROM rf.afsk_x AGGREGATE { s: snr(), r: rms() }",
                                             decode_zured_capture(two_samples), true);
    // Format, mode and rate must be the ones the run itself uses, or the text, SNR and RMS below
    // would not be comparable.
    const rf::AudioDemodResult demod = rf::run_audio_demod(rf::synthesize_demod_test_capture("afsk1200"), "cu8",
                                                           "afsk1200", 32'000);
    EXPECT_EQ(afsk.payload, demod.text);
    // Tenths to thousandths; the value is widened first so that the product is formed in 64 bits.
    EXPECT_EQ(afsk.metrics.at(0).value, int64_t{demod.snr_x10} * 100);
    EXPECT_EQ(afsk.metrics.at(1).value, int64_t{demod.rms} * 10);
    // n still follows the caller's capture although the demodulated data came from elsewhere: four
    // bytes are two I/Q pairs, raised to the minimum of 64.
    EXPECT_EQ(afsk.metrics.at(0).n, 64u);  // two samples decoded

    // ACAUSAL runs only with real-time safety unset.
    constexpr std::string_view kAcausal = "FROM rf.x WINDOW tumbling(20ms) ACAUSAL";
    EXPECT_EQ(rf::check_status_text(run_zured_query(kAcausal, std::nullopt, true).status), "E_ACAUSAL");
    EXPECT_EQ(run_zured_query(kAcausal, std::nullopt, false).mode, "ACAUSAL (offline)");
    const ZuredResult syntax = run_zured_query("", std::nullopt, true);
    EXPECT_EQ(rf::check_status_text(syntax.status), "E_SYNTAX");
    // The parser's reason is passed on unchanged behind the prefix.
    EXPECT_EQ(syntax.summary, "Syntax error: empty ZurED query");
}

// No format is passed to the decoder, so it has to be recognised from the bytes alone.
TEST(ZuredRun, CapturesDecodeAsCu8UnlessWav) {
    std::vector<uint8_t> capture(3000);
    // A repeatable pattern that starts with 0, 37, 74, 111 and so cannot pass for a WAV file,
    // which begins with RIFF. The shifted term keeps it from repeating every 256 bytes: byte 8 is
    // 296 + 1, cut to 41.
    for (size_t k = 0; k < capture.size(); ++k) capture[k] = static_cast<uint8_t>((k * 37 + (k >> 3)) & 0xFF);
    const rf::DecodedIq decoded = decode_zured_capture(capture);
    EXPECT_EQ(decoded.format, "CU8_OFFSET");
    EXPECT_EQ(decoded.samples, rf::decode_iq_capture(capture, "cu8").samples);
    const std::vector<uint8_t> wav = base::hex_text_to_bytes_lenient(
        rf::synthesize_tx_burst("gfsk", "", "wav", 915'000'000).iq_hex);
    EXPECT_EQ(decode_zured_capture(wav).format, "WAV_IQ_STEREO");

    // One query names its metrics and the other falls back to the default pair; both must take n
    // and the spectrum from the capture.
    const char* kQueries[] = {
        "FROM rf.ism_915.iq TRANSFORM dc_block(), iq_balance() AGGREGATE { p: band_power(915MHz..915.2MHz), "
        "c: cfar_count(), s: snr() }",
        "FROM rf.halow_908 ASOF JOIN a.b WITHIN 5ms",
    };
    for (const char* q : kQueries) {
        SCOPED_TRACE(q);
        const ZuredResult r = run_zured_query(q, decoded, true);
        EXPECT_TRUE(r.ok);
        // 3000 bytes at two per sample.
        EXPECT_EQ(r.metrics.at(0).n, 1500u);
        // The capture's own spectrum, not the synthesized burst's.
        EXPECT_NE(r.spectrum, run_zured_query(q, std::nullopt, true).spectrum);
    }
    // A quarter of the 1500 samples.
    EXPECT_EQ(run_zured_query("FROM rf.halow_908 ASOF JOIN a.b", decoded, true).asof_series_len, 375u);
    // A capture that decoded to nothing runs on the placeholders, n = 64.
    const ZuredResult empty = run_zured_query("FROM rf.x", decode_zured_capture({}), true);
    EXPECT_TRUE(empty.ok);
    // With no samples the spectrum still has its 256 bins, each at the floor constant.
    EXPECT_EQ(empty.spectrum, std::vector<int32_t>(256, rf::IQ_SPECTRUM_FLOOR_CDB));
    // Index 1 is the SNR of the default pair. With n = 64, 1200 * 125 * 1960 / 1e6 = 294, printed
    // as 0.29.
    EXPECT_EQ(empty.metrics.at(1).text, "0.00 \xC2\xB1 0.29 dB (95% CI \xC2\xB7 n=64)");
}

}  // namespace run_test
}  // namespace
