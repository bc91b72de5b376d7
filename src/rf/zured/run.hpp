// ZurED execution: parse, check and plan a query, run the scenario engines its steps and
// source call for, analyse an IQ capture (the caller's or a synthesized burst), evaluate
// every metric with its confidence interval, export the shader and digest the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rf/engines/fhss.hpp"
#include "rf/engines/isac.hpp"
#include "rf/engines/ntn_sib19.hpp"
#include "rf/engines/omp.hpp"
#include "rf/engines/orbgrand.hpp"
#include "rf/engines/otfs.hpp"
#include "rf/iq/audio_demod.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "rf/iq/iq_capture.hpp"
#include "rf/vna/tdr.hpp"
#include "rf/zured/check_plan.hpp"
#include "rf/zured/query.hpp"

namespace rf::zured {

constexpr size_t CORRELATION_SERIES_LEN = 128;

struct CorrelationPeak {
    int32_t value = 0;
    size_t lag = 0;
    bool operator==(const CorrelationPeak&) const = default;
};

// The fixed correlation series (the same for every query) and its peak: the largest value
// from index 2 on, a later entry winning only when strictly greater.
std::array<int32_t, CORRELATION_SERIES_LEN> zured_correlation_series();
CorrelationPeak zured_correlation_peak(std::span<const int32_t> series);

// What the metrics, the payload and the series are evaluated from: the output of every
// engine that ran (nothing for those that did not), the IQ analysis and the query's flags.
struct ZuredOutputs {
    std::optional<OtfsReport> otfs;
    std::optional<OrbgrandReport> orbgrand;
    std::optional<IsacReport> isac;
    std::optional<NtnSib19Report> ntn;
    std::optional<FhssReport> fhss;
    std::optional<OmpReport> omp;
    std::optional<AudioDemodResult> demod;
    std::optional<TdrReport> tdr;
    IqAnalysis analysis;
    uint64_t centre_hz = 0;
    bool correlation = false;  // a CORRELATE clause, or "radar" in the source
    bool asof = false;         // an ASOF JOIN
};

// Spectrum bin of a band-power edge: 4000 Hz per bin, bin 128 at the centre, clamped to
// 0..255. The offset is taken in 128 bits, so edges far from the centre never wrap.
size_t zured_band_power_bin(uint64_t f_hz, uint64_t centre_hz);

// One metric at the query's confidence (90, 95 or 99 %).
MetricResult evaluate_zured_metric(const MetricSpec& spec, const ZuredOutputs& outputs, uint8_t confidence_pct);

// The query's metrics, or peak_hz and snr_db when it asks for none.
std::vector<MetricResult> evaluate_zured_metrics(std::span<const MetricSpec> specs, const ZuredOutputs& outputs,
                                                 uint8_t confidence_pct);

// The first engine report available, in the order OTFS, ISAC, NTN, FHSS, OMP, ORBGRAND,
// demodulated text, TDR; else the line of the built-in telemetry frame.
std::string zured_payload(const ZuredOutputs& outputs);

// OTFS grid, ISAC map, TDR profile, then (without correlation) the demodulator's preview
// or every second spectrum bin, else the correlation series.
std::vector<int32_t> zured_series(const ZuredOutputs& outputs);

// The caller's capture as the engine reads it: a WAV by its header, anything else as
// unsigned 8-bit IQ. Decoded once, so the caller can look at the samples before a query runs.
DecodedIq decode_zured_capture(std::span<const uint8_t> bytes);

// The engine's entry: parses, checks and plans the query, runs its engines and analyses the
// capture, or without one a burst synthesized at the source's centre frequency. Never
// fails: refusals are BLOCKED results, and a capture that decoded to no samples runs on the
// analysis's placeholder figures. No digest of the capture is taken, so a capture costs only
// the samples decoded from it.
ZuredResult run_zured_query(std::string_view query_text, std::optional<DecodedIq> capture, bool realtime_safe);

}  // namespace rf::zured
