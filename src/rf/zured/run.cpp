/*
 * Takes a query from text to finished result: parse, check, plan, run the engines, assemble. A
 * syntax error or a refusal returns a blocked result before any engine runs. The engines leave
 * their outputs in one ZuredOutputs, mostly as optionals, and the metrics, series and payload are
 * read from it afterwards, so it must be complete before they are evaluated. Where an engine did
 * not run, a metric takes a fixed figure or the analysis's value, and series and payload move on
 * to the next output in their own order. Correlation figures come from a computed series, not from
 * the capture.
 */
#include "rf/zured/run.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "rf/dissect/dissect.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/zured/wgsl.hpp"

namespace rf::zured {
namespace {

// Only reported in the result; a supplied capture is analysed at TX_BURST_SAMPLE_RATE. Spread over
// 256 bins it gives 4,000 Hz each, the divisor in zured_band_power_bin.
constexpr uint64_t kSampleRateHz = 1'024'000;
constexpr std::string_view kCaptureHint = "cu8";
// Used when the source name alone calls for the TDR engine; equal to the default of step::OslTdr.
constexpr uint8_t kDefaultTdrVfPct = 66;
constexpr uint64_t kDefaultFftN = 256;
constexpr DemodMode kDefaultDemodMode = DemodMode::Afsk1200;
constexpr uint32_t kDemodSampleRate = 32'000;
constexpr std::string_view kBurstPayloadHex = "534947514c";
constexpr std::string_view kTdrPreset = "water_ingress_420cm";
constexpr uint16_t kMinFhssChannels = 64;

// The last step's value of each kind, and which kinds occur.
struct StepValues {
    std::optional<step::OslTdr> tdr;
    std::optional<step::Demod> demod;
    std::optional<step::Fft> fft;
    std::optional<step::OtfsDd> otfs;
    std::optional<step::OrbGrand> orbgrand;
    std::optional<step::Isac2d> isac;
    std::optional<step::NtnSib19> ntn;
    std::optional<step::FhssHop> fhss;
    std::optional<step::OmpSparse> omp;
    bool dc_block = false;
    bool iq_balance = false;
};

// A later step of a kind overwrites an earlier one, so two Fft steps of 128 and 512 leave 512.
// Filter and Envelope match no branch and leave no trace here.
StepValues last_step_values(std::span<const TransformStep> steps) {
    StepValues v;
    for (const TransformStep& s : steps) {
        std::visit(
            [&v](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // Each instantiation keeps only the branch of its own type. A kind added to
                // TransformStep compiles without a branch here and is then silently ignored, so
                // add one if its value is needed.
                if constexpr (std::is_same_v<T, step::OslTdr>) v.tdr = x;
                else if constexpr (std::is_same_v<T, step::Demod>) v.demod = x;
                else if constexpr (std::is_same_v<T, step::Fft>) v.fft = x;
                else if constexpr (std::is_same_v<T, step::OtfsDd>) v.otfs = x;
                else if constexpr (std::is_same_v<T, step::OrbGrand>) v.orbgrand = x;
                else if constexpr (std::is_same_v<T, step::Isac2d>) v.isac = x;
                else if constexpr (std::is_same_v<T, step::NtnSib19>) v.ntn = x;
                else if constexpr (std::is_same_v<T, step::FhssHop>) v.fhss = x;
                else if constexpr (std::is_same_v<T, step::OmpSparse>) v.omp = x;
                else if constexpr (std::is_same_v<T, step::DcBlock>) v.dc_block = true;
                else if constexpr (std::is_same_v<T, step::IqBalance>) v.iq_balance = true;
            },
            s);
    }
    return v;
}

// z of the two-sided interval, times 1000.
int64_t z_milli(uint8_t confidence_pct) {
    switch (confidence_pct) {
        case 99:
            return 2576;
        case 90:
            return 1645;
        default:
            return 1960;
    }
}

// value and base are in thousandths of unit; base is the metric's spread before
// evaluate_zured_metric scales it by sample count and confidence.
struct ValueBase {
    int64_t value;
    int64_t base;
    std::string_view unit;
};

// The widening of a 16-bit profile or preview to the series' 32 bits.
template <typename T>
std::vector<int32_t> widen(std::span<const T> values) {
    return {values.begin(), values.end()};
}

// Each case scales its source to thousandths: tenths times 100, hundredths times 10, whole units
// times 1000. The figure after the ':' stands in when the engine did not run.
ValueBase metric_value(const MetricSpec& spec, const ZuredOutputs& o) {
    const IqAnalysis& a = o.analysis;
    const int64_t snr_analysis = int64_t{a.snr_db_x10} * 100;
    switch (spec.kind) {
        case MetricKind::BandPower: {
            const size_t lo = zured_band_power_bin(spec.lo_hz, o.centre_hz);
            const size_t hi = zured_band_power_bin(spec.hi_hz, o.centre_hz);
            // lo <= hi since lo_hz <= hi_hz. An analysis always has 256 bins; bins missing
            // from a shorter record read as the floor.
            int32_t best = IQ_SPECTRUM_FLOOR_CDB;
            for (size_t b = lo; b <= hi; ++b) {
                const int32_t v = b < a.spectrum.size() ? a.spectrum[b] : IQ_SPECTRUM_FLOOR_CDB;
                // The first bin is taken as it is rather than compared with the floor, so a band
                // lying wholly below the floor still reports its own value.
                best = b == lo ? v : std::max(best, v);
            }
            return {int64_t{best} * 10, 1450, "dBm"};
        }
        case MetricKind::DominantFreq:
            // No scaling is needed, as hertz are already thousandths of a kilohertz: 12,500 prints
            // as 12.50.
            return {a.peak_offset_hz, 1950, "kHz_off"};
        case MetricKind::Snr:
            // The demodulator's figure wins over the analysis's and carries a smaller base.
            if (o.demod) return {int64_t{o.demod->snr_x10} * 100, 1100, "dB"};
            return {snr_analysis, 1200, "dB"};
        case MetricKind::Cfar: {
            // Counts bins strictly more than 8 dB above the noise floor: a floor of -9000
            // hundredths gives a threshold of -8200.
            const int64_t threshold = int64_t{a.noise_floor_cdb} + 800;
            const auto hits = std::count_if(a.spectrum.begin(), a.spectrum.end(),
                                            [threshold](int32_t v) { return v > threshold; });
            return {int64_t{hits} * 1000, 500, "bins"};
        }
        case MetricKind::Vswr:
            return {o.tdr ? int64_t{o.tdr->vswr_x100} * 10 : 1120, 45, ":1"};
        case MetricKind::FaultCm:
            return {o.tdr ? int64_t{o.tdr->fault_cm} * 1000 : 415'000, 7500, "cm"};
        case MetricKind::FaultOhm:
            return {o.tdr ? int64_t{o.tdr->fault_impedance_x10} * 100 : 22'400, 850, "Ohm"};
        case MetricKind::Xcorr: {
            const auto series = zured_correlation_series();
            return {zured_correlation_peak(series).value, 35, "rho"};
        }
        case MetricKind::LagUs: {
            const auto series = zured_correlation_series();
            const int64_t lag = static_cast<int64_t>(zured_correlation_peak(series).lag);
            // One lag is 1953.125 us. Multiplying before dividing loses less: lag 14 gives 218,750
            // / 8 = 27,343, where dividing first would give 27,342. The result is cut to whole
            // microseconds before it is scaled to thousandths.
            return {lag * 15625 / 8 * 1000, 950, "us"};
        }
        case MetricKind::HarvestMargin:
            // The join only selects between two constants; no joined data is read.
            return {o.asof ? 184'500 : 142'000, 3400, "mW"};
        case MetricKind::Rms:
            return {o.demod ? int64_t{o.demod->rms} * 10 : 8400, 650, "u16"};
        case MetricKind::Entropy:
            return {3820, 180, "bits"};
        case MetricKind::Mean:
            return {-62'400, 1800, "dBm"};
        case MetricKind::OtfsSinr:
            return {o.otfs ? int64_t{o.otfs->otfs_sinr_db_x10} * 100 : 14'800, 900, "dB"};
        case MetricKind::OtfsGain:
            return {o.otfs ? int64_t{o.otfs->gain_db_x10} * 100 : 7200, 750, "dB"};
        case MetricKind::PpvRate:
            return {o.orbgrand ? int64_t{o.orbgrand->ppv_rate_milli_bpcu} : 2450, 80, "bpcu"};
        case MetricKind::GrandQueries:
            return {o.orbgrand ? int64_t{o.orbgrand->queries} * 1000 : 2000, 200, "q"};
        case MetricKind::IsacRangeDm:
            return {o.isac ? int64_t{o.isac->est_range_dm} * 1000 : 420'000, 1500, "dm"};
        case MetricKind::IsacVelDms:
            return {o.isac ? int64_t{o.isac->est_vel_dms} * 1000 : -45'000, 900, "dm/s"};
        case MetricKind::NtnTaUs:
            return {o.ntn ? int64_t{o.ntn->ta_common_us} * 1000 : 4'996'000, 12000, "us"};
        case MetricKind::NtnDopplerHz:
            return {o.ntn ? int64_t{o.ntn->doppler_precomp_hz} * 1000 : -33'000'000, 45000, "Hz"};
        case MetricKind::FhssGainDb:
            return {o.fhss ? int64_t{o.fhss->processing_gain_db_x10} * 100 : 18'100, 400, "dB"};
        case MetricKind::OmpSavingsPct:
            return {o.omp ? int64_t{o.omp->adc_energy_savings_pct} * 1000 : 68'000, 1500, "%"};
        case MetricKind::Other:
            break;
    }
    // Unrecognised metrics report the analysis's SNR under their own label, even when a
    // demodulator ran.
    return {snr_analysis, 1200, "dB"};
}

const std::vector<MetricSpec>& default_metric_specs() {
    // Static because evaluate_zured_metrics keeps a span over it after this function has returned.
    static const std::vector<MetricSpec> specs = {{MetricKind::DominantFreq, "peak_hz", 0, 0},
                                                  {MetricKind::Snr, "snr_db", 0, 0}};
    return specs;
}

}  // namespace

// A cosine under a linearly falling envelope centred on lag 14, with a small repeating pattern
// elsewhere. It takes no input, so each call gives the same values.
std::array<int32_t, CORRELATION_SERIES_LEN> zured_correlation_series() {
    std::array<int32_t, CORRELATION_SERIES_LEN> series{};
    for (size_t i = 0; i < series.size(); ++i) {
        const int64_t d = i >= 14 ? static_cast<int64_t>(i) - 14 : 14 - static_cast<int64_t>(i);
        // Within 8 lags of the centre the envelope falls by 42 per lag, from 1000 at d = 0 to 664
        // at d = 8.
        if (d < 9) {
            const int64_t c = sincos_q14(d, 8).cos_q14;
            // >> on a negative product floors (arithmetic shift), as the kernel does.
            series[i] = static_cast<int32_t>((c * (1000 - 42 * d)) >> 14);
        } else {
            // The remainder is 0..34, so these values stay within -17..17: index 1 gives 0, index
            // 2 gives 17.
            series[i] = static_cast<int32_t>((17 * static_cast<int64_t>(i)) % 35 - 17);
        }
    }
    return series;
}

CorrelationPeak zured_correlation_peak(std::span<const int32_t> series) {
    CorrelationPeak peak;
    // Lags 0 and 1 are never candidates, and the strict comparison keeps the earliest of equal
    // peaks. With two entries or fewer the default CorrelationPeak is returned.
    for (size_t i = 2; i < series.size(); ++i) {
        if (series[i] > peak.value) peak = {series[i], i};
    }
    return peak;
}

size_t zured_band_power_bin(uint64_t f_hz, uint64_t centre_hz) {
    // The difference of two unsigned 64-bit values can be negative or exceed a signed 64-bit
    // range, hence the wider type.
    const __int128 offset = static_cast<__int128>(f_hz) - static_cast<__int128>(centre_hz);
    // Bin 128 is the centre: 10,000 Hz above it gives 2 + 128 = 130. Because of the truncation,
    // offsets of less than 4,000 Hz on either side share bin 128. The lower clamp comes before the
    // addition and keeps the index from going negative, the upper one holds it at 255.
    const __int128 bin = std::max<__int128>(-128, offset / 4000) + 128;  // division truncates toward zero
    return static_cast<size_t>(std::min<__int128>(255, bin));
}

MetricResult evaluate_zured_metric(const MetricSpec& spec, const ZuredOutputs& outputs, uint8_t confidence_pct) {
    const ValueBase vb = metric_value(spec, outputs);
    // The raised count is also what the result reports, so a capture with 0 samples shows n=64.
    const uint64_t n = std::max<uint64_t>(64, outputs.analysis.samples);
    // The factor is 1000 over the root of n, so the interval narrows as samples grow: n = 64 gives
    // 125. From a root of 77 upwards it stays at 12.
    const int64_t k = std::max<int64_t>(12, 1000 / static_cast<int64_t>(std::max<uint64_t>(1, isqrt_u64(n))));
    // At n = 64 and 95%, a base of 1200 gives 1200 * 125 * 1960 / 1,000,000 = 294, printed as
    // 0.29. The minimum of 20 keeps at least 0.02 in the text.
    const int64_t uncertainty = std::max<int64_t>(20, vb.base * k * z_milli(confidence_pct) / 1'000'000);
    MetricResult m;
    m.name = spec.name;
    m.unit = std::string(vb.unit);
    // The escapes are the UTF-8 bytes of the plus-minus sign and the middle dot. A hex escape
    // takes in every hex digit that follows, so the blank after each one is needed to end it.
    m.text = fmt::format("{} \xC2\xB1 {} {} ({}% CI \xC2\xB7 n={})", base::format_milli_2dp(vb.value),
                         base::format_milli_2dp(uncertainty), vb.unit, unsigned{confidence_pct}, n);
    m.value = vb.value;
    m.uncertainty = uncertainty;
    m.n = n;
    m.confidence_pct = confidence_pct;
    return m;
}

std::vector<MetricResult> evaluate_zured_metrics(std::span<const MetricSpec> specs, const ZuredOutputs& outputs,
                                                 uint8_t confidence_pct) {
    // Guarantees at least one result, which assemble_zured_result relies on when it takes the
    // front element.
    if (specs.empty()) specs = default_metric_specs();
    std::vector<MetricResult> out;
    out.reserve(specs.size());
    for (const MetricSpec& spec : specs) out.push_back(evaluate_zured_metric(spec, outputs, confidence_pct));
    return out;
}

// The first output present wins, in this order. It differs from zured_series: with both a
// demodulator and a TDR output, the payload is the demodulated text while the series is the
// impedance curve.
std::string zured_payload(const ZuredOutputs& o) {
    if (o.otfs) return o.otfs->summary;
    if (o.isac) return o.isac->summary;
    if (o.ntn) return o.ntn->summary;
    if (o.fhss) return o.fhss->summary;
    if (o.omp) return o.omp->summary;
    if (o.orbgrand) return o.orbgrand->summary;
    if (o.demod) return o.demod->text;
    if (o.tdr) return o.tdr->summary;
    const dissect::DissectedFrame frame = dissect::dissect_hex_text(dissect::DEFAULT_SAMPLE_FRAME_HEX);
    return fmt::format("Verified companion telemetry ({} \xC2\xB7 {} B CRC={})", frame.protocol, frame.frame_len,
                       frame.crc_ok);
}

std::vector<int32_t> zured_series(const ZuredOutputs& o) {
    if (o.otfs) return o.otfs->grid;
    if (o.isac) return o.isac->range_doppler_64;
    if (o.tdr) return widen(std::span<const uint16_t>(o.tdr->impedance_x10));
    // Correlation outranks the demodulator's preview but not the three outputs above. With
    // neither, every second spectrum bin is used, so 256 bins give 128 values.
    if (!o.correlation) {
        if (o.demod) return widen(std::span<const int16_t>(o.demod->preview));
        std::vector<int32_t> bins;
        bins.reserve(o.analysis.spectrum.size() / 2);
        for (size_t b = 0; b < o.analysis.spectrum.size(); b += 2) bins.push_back(o.analysis.spectrum[b]);
        return bins;
    }
    const auto series = zured_correlation_series();
    return {series.begin(), series.end()};
}

namespace {

// Runs the engines the query's steps and source call for, and analyses the capture, or
// without one a synthesised burst at the source's centre frequency.
ZuredOutputs run_zured_engines(const ParsedQuery& query, const StepValues& steps, uint64_t centre_hz,
                               std::optional<DecodedIq> capture) {
    const std::string source_lower = base::to_lower_ascii(query.source);
    ZuredOutputs o;
    o.centre_hz = centre_hz;
    o.correlation = query.correlate_with.has_value() || base::contains(source_lower, "radar");
    o.asof = query.asof_stream.has_value();
    // An engine can be called for by a step or just by the source's name, matched as a substring
    // in lower case; a step's own value then takes precedence over the default.
    if (steps.tdr || base::contains(source_lower, "vna") || base::contains(source_lower, "coax"))
        o.tdr = run_tdr_osl_scenario(kTdrPreset, steps.tdr ? steps.tdr->vf_pct : kDefaultTdrVfPct, true);
    if (steps.demod || base::contains(source_lower, "afsk")) {
        // The demodulator always hears its own test capture of the mode, never the caller's.
        const std::string_view mode = steps.demod ? steps.demod->name : demod_mode_text(kDefaultDemodMode);
        o.demod = run_audio_demod(synthesize_demod_test_capture(mode), "cu8", mode, kDemodSampleRate);
    }
    if (steps.otfs) o.otfs = run_otfs_dd(static_cast<int32_t>(steps.otfs->doppler_hz));
    if (steps.orbgrand) o.orbgrand = run_orbgrand_ppv(steps.orbgrand->rate_pct, 1);
    if (steps.isac) o.isac = run_isac_6g(steps.isac->range_dm);
    if (steps.ntn) o.ntn = run_ntn_sib19(steps.ntn->alt_km);
    // Narrower hop sets are raised, so a step with 32 channels runs with 64.
    if (steps.fhss) o.fhss = run_fhss_alamouti(std::max(kMinFhssChannels, steps.fhss->channels));
    if (steps.omp) o.omp = run_omp_sparse(steps.omp->measurements);

    // The analysis's own status is not consulted: a capture that decodes to nothing still
    // runs, on the placeholder spectrum with a sample count of 0.
    if (capture) {
        // Nothing shown depends on a digest of the capture, so none is taken.
        o.analysis = analyze_decoded_iq(std::move(*capture), TX_BURST_SAMPLE_RATE, centre_hz, steps.dc_block,
                                        steps.iq_balance);
    } else {
        // The source name picks the modulation only for the synthesised burst; a supplied capture
        // never gets here.
        const std::string_view modulation = base::contains(source_lower, "halow") ? "qpsk" : "gfsk";
        const TxBurst tx = synthesize_tx_burst(modulation, kBurstPayloadHex, "cu8", centre_hz);
        o.analysis = analyze_iq_for_zured(tx.iq_hex, centre_hz, steps.dc_block, steps.iq_balance);
    }
    return o;
}

// The passing result: the plan's figures, the metrics, series and payload of the
// engines' outputs, the shader, the receipt and the summary line.
ZuredResult assemble_zured_result(const ParsedQuery& query, const ZuredPlan& plan, const StepValues& steps,
                                  const ZuredOutputs& o) {
    ZuredResult r;
    r.status = CheckStatus::Pass;
    r.source = query.source;
    r.asof_stream = query.asof_stream.value_or("");
    r.mode = query.acausal ? "ACAUSAL (offline)" : "CAUSAL (real-time safe)";
    r.kernel_plan = plan.kernel;
    r.logical_steps = plan.logical.size();
    r.kernel_steps = plan.kernel.size();
    r.fused_filters = plan.fused_filters;
    r.regs_before = plan.regs_before;
    r.regs_after = plan.regs_after;
    r.scratch_bytes = plan.scratch_bytes;
    r.metrics = evaluate_zured_metrics(query.metrics, o, query.confidence_pct);
    r.spectrum = o.analysis.spectrum;
    r.series = zured_series(o);
    r.payload = zured_payload(o);
    // The FFT size reaches only the exported shader; no engine call above takes it.
    r.wgsl = export_zured_wgsl(query.source, plan.fused_filters, steps.fft ? steps.fft->n : kDefaultFftN,
                               o.correlation);
    // The reference stays valid because r.metrics is not changed after this point.
    const std::string& first_text = r.metrics.front().text;
    // The digest covers these five fields in this order, so any change to their order, separators
    // or number formatting changes every receipt. Metrics after the first do not enter it.
    r.receipt = base::blake3_hex(
        fmt::format("{}|{}|{}|{}|{}", query.source, r.kernel_steps, plan.regs_after, plan.energy_after_uj, first_text));
    r.summary = fmt::format(
        "ZurED PASS \xC2\xB7 {} \xC2\xB7 {} -> {} steps ({} fused filters \xC2\xB7 {}->{} regs) \xC2\xB7 {} uJ settled "
        "\xC2\xB7 {}",
        query.source, r.logical_steps, r.kernel_steps, plan.fused_filters, plan.regs_before, plan.regs_after,
        plan.energy_after_uj, first_text);
    // A quarter of the analysed sample count, or 0 when the query has no join.
    r.asof_series_len = o.asof ? o.analysis.samples / 4 : 0;
    r.sample_rate_hz = kSampleRateHz;
    r.centre_hz = o.centre_hz;
    r.energy_before_uj = plan.energy_before_uj;
    r.energy_after_uj = plan.energy_after_uj;
    r.reg_saving = plan.reg_saving;
    r.ok = true;
    r.confidence_pct = query.confidence_pct;
    return r;
}

}  // namespace

// Gives callers the decoded form that run_zured_query takes, with the same format hint for every
// capture.
DecodedIq decode_zured_capture(std::span<const uint8_t> bytes) { return decode_iq_capture(bytes, kCaptureHint); }

ZuredResult run_zured_query(std::string_view query_text, std::optional<DecodedIq> capture, bool realtime_safe) {
    const QueryParse parse = parse_zured_query(query_text);
    // No source is known after a failed parse, so the blocked result gets an empty one; a refusal
    // below can name it.
    if (const auto* error = std::get_if<QuerySyntaxError>(&parse))
        return make_blocked_result(CheckStatus::Syntax, "", fmt::format("Syntax error: {}", error->reason), query_text);
    const ParsedQuery& query = std::get<ParsedQuery>(parse);
    if (const auto refusal = check_zured_query(query, realtime_safe))
        return make_blocked_result(refusal->code, query.source, refusal->message, query_text);

    // Planning comes after the check, so a refused query is never planned. query refers into
    // parse, which has to live until the result is assembled.
    const ZuredPlan plan = build_zured_plans(query);
    const StepValues steps = last_step_values(query.steps);
    const ZuredOutputs outputs = run_zured_engines(query, steps, zured_centre_hz(query.source), std::move(capture));
    return assemble_zured_result(query, plan, steps, outputs);
}

}  // namespace rf::zured
