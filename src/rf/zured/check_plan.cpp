#include "rf/zured/check_plan.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "rf/checks/protected_band.hpp"
#include "rf/dsp/fixed_point.hpp"

namespace rf::zured {

namespace {

constexpr std::string_view kFilterMessage = "BLOCKED E0406: Filter cutoff touches protected 824-894 MHz cellular band";
constexpr std::string_view kBandPowerMessage =
    "BLOCKED E0406: AGGREGATE band_power overlaps protected 824-894 MHz cellular band";
constexpr std::string_view kAcausalMessage =
    "BLOCKED E_ACAUSAL: ACAUSAL window prohibited when real-time safety is enforced";

constexpr std::string_view kMiddleDot = "\xC2\xB7";  // U+00B7

}  // namespace

std::optional<ZuredRefusal> check_zured_query(const ParsedQuery& query, bool realtime_safe) {
    const std::string source = base::to_lower_ascii(query.source);
    if (base::contains(source, "875") || base::contains(source, "cell")) {
        // The message names 875.00 MHz whatever the source holds.
        return ZuredRefusal{CheckStatus::E0406,
                            fmt::format("BLOCKED E0406: Source `{}` ({}.{:02} MHz) touches 824-894 MHz cellular "
                                        "band (47 USC 302a(d))",
                                        query.source, 875, 0)};
    }
    // Only the edges are tested, never the overlap of a range with the band.
    for (const TransformStep& step : query.steps) {
        if (const auto* f = std::get_if<step::Filter>(&step); f && (in_e0406_band(f->lo_hz) || in_e0406_band(f->hi_hz)))
            return ZuredRefusal{CheckStatus::E0406, std::string(kFilterMessage)};
    }
    for (const MetricSpec& m : query.metrics) {
        if (m.kind == MetricKind::BandPower && (in_e0406_band(m.lo_hz) || in_e0406_band(m.hi_hz)))
            return ZuredRefusal{CheckStatus::E0406, std::string(kBandPowerMessage)};
    }
    if (realtime_safe && query.acausal) return ZuredRefusal{CheckStatus::Acausal, std::string(kAcausalMessage)};
    return std::nullopt;
}

ZuredResult make_blocked_result(CheckStatus code, std::string_view source, std::string_view message,
                                std::string_view query_text) {
    ZuredResult r;
    r.status = code;
    r.source = std::string(source);
    r.mode = "BLOCKED";
    r.kernel_plan = {std::string(message)};
    r.spectrum.assign(256, -11500);  // the -115.00 dB floor
    r.series.assign(128, 0);
    r.payload = std::string(message);
    r.wgsl = fmt::format("// Compilation halted: {}\n// {}", check_status_text(code),
                         message);  // no line feed after the last line
    r.receipt = base::blake3_hex(query_text);
    r.summary = std::string(message);
    r.ok = false;
    r.confidence_pct = 95;  // whatever the query asked for
    return r;
}

uint64_t zured_centre_hz(std::string_view source) {
    const std::string s = base::to_lower_ascii(source);
    if (base::contains(s, "908") || base::contains(s, "halow")) return 908'000'000;
    if (base::contains(s, "144") || base::contains(s, "afsk")) return 144'390'000;
    if (base::contains(s, "162") || base::contains(s, "ais")) return 162'025'000;
    if (base::contains(s, "radar") || base::contains(s, "pbr")) return 617'000'000;
    return 915'000'000;
}

namespace {

struct Entries {
    std::string logical;
    std::string kernel;
};

// The plan entries of every step but a filter.
Entries entries_of(const TransformStep& step) {
    return std::visit(
        [](const auto& s) -> Entries {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, step::DcBlock>) {
                return {"DcBlock()", "DcBlock(in-place r0)"};
            } else if constexpr (std::is_same_v<T, step::IqBalance>) {
                return {"IqBalance()", "IqBalance(in-place r0)"};
            } else if constexpr (std::is_same_v<T, step::Fft>) {
                return {fmt::format("Radix2FFT(n={})", s.n), fmt::format("Radix2FFT(n={}, Hann)", s.n)};
            } else if constexpr (std::is_same_v<T, step::OslTdr>) {
                const unsigned vf = s.vf_pct;
                return {fmt::format("VnaOslCalibrate() -> InverseDftTdr(vf={}%)", vf),
                        fmt::format("FusedOslInverseDftTdr(vf={}%)", vf)};
            } else if constexpr (std::is_same_v<T, step::Demod>) {
                return {fmt::format("BasebandDemod({}) -> WavPcm8k", s.name), fmt::format("BasebandDemod({})", s.name)};
            } else if constexpr (std::is_same_v<T, step::Envelope>) {
                return {"Envelope()", "Envelope()"};
            } else if constexpr (std::is_same_v<T, step::OtfsDd>) {
                return {fmt::format("ISFFT() -> SFFT({}Hz)", s.doppler_hz),
                        fmt::format("FusedOTFS8x8({}Hz)", s.doppler_hz)};
            } else if constexpr (std::is_same_v<T, step::OrbGrand>) {
                return {"LlrSort() -> OrbGrandSearch()", fmt::format("OrbGrandPpv(rate={}%)", unsigned{s.rate_pct})};
            } else if constexpr (std::is_same_v<T, step::Isac2d>) {
                return {fmt::format("QpskDemod() -> Radar2dFft({}dm)", s.range_dm),
                        fmt::format("JointIsacGrid({}dm)", s.range_dm)};
            } else if constexpr (std::is_same_v<T, step::NtnSib19>) {
                return {fmt::format("EphemerisSlant({}km) -> DopplerTa()", s.alt_km),
                        fmt::format("Rel19Sib19Precomp({}km)", s.alt_km)};
            } else if constexpr (std::is_same_v<T, step::FhssHop>) {
                return {fmt::format("LfsrHop({}) -> JammerCheck()", s.channels),
                        fmt::format("FusedGoldFhss({}ch)", s.channels)};
            } else if constexpr (std::is_same_v<T, step::OmpSparse>) {
                const unsigned m = s.measurements;
                return {fmt::format("RademacherProj({}) -> GreedyOmp()", m), fmt::format("CompressiveOmp({}/64)", m)};
            } else {
                static_assert(std::is_same_v<T, step::Filter>);
                return {fmt::format("{}Filter({}..{} Hz)", s.kind, s.lo_hz, s.hi_hz),
                        fmt::format("BiquadFilter({} {}..{} Hz)", s.kind, s.lo_hz, s.hi_hz)};
            }
        },
        step);
}

uint32_t saturate_u32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

}  // namespace

ZuredPlan build_zured_plans(const ParsedQuery& query) {
    ZuredPlan plan;
    const auto both = [&](std::string entry) {
        plan.logical.push_back(entry);
        plan.kernel.push_back(std::move(entry));
    };
    both(fmt::format("LoadSignal(r0 <- {})", query.source));
    if (query.asof_stream)
        both(fmt::format("AsofJoin(r1 <- {} WITHIN {}ms)", *query.asof_stream, query.asof_within_us / 1000));

    uint64_t reg_saving = 0;
    const auto& steps = query.steps;
    for (size_t i = 0; i < steps.size();) {
        if (!std::holds_alternative<step::Filter>(steps[i])) {
            Entries e = entries_of(steps[i]);
            plan.logical.push_back(std::move(e.logical));
            plan.kernel.push_back(std::move(e.kernel));
            ++i;
            continue;
        }
        // A maximal run of adjacent filters: one logical entry each, and one fused
        // cascade in the kernel when the run holds two or more.
        size_t end = i;
        while (end < steps.size() && std::holds_alternative<step::Filter>(steps[end])) {
            plan.logical.push_back(entries_of(steps[end]).logical);
            ++end;
        }
        const uint64_t r = end - i;
        if (r == 1) {
            plan.kernel.push_back(entries_of(steps[i]).kernel);
        } else {
            plan.kernel.push_back(
                fmt::format("FusedBiquadCascade(sections={} {} Hillis-Steele 2x2 parallel scan)", r, kMiddleDot));
            plan.fused_filters += r;
            reg_saving = saturating_add_u64(reg_saving, saturating_mul_u64(4, r - 1));
        }
        i = end;
    }

    if (query.correlate_with) {
        const std::string using_text = query.correlate_using.value_or("cross_correlation");
        plan.logical.push_back(fmt::format("LoadRef({}) -> Correlate({})", *query.correlate_with, using_text));
        plan.kernel.push_back(fmt::format("CrossCorrelate128({}, {})", *query.correlate_with, using_text));
    }
    const uint64_t m = std::max<uint64_t>(1, query.metrics.size());
    plan.logical.push_back(fmt::format("Window({}) -> Reduce({} metrics)", query.window, m));
    plan.kernel.push_back(fmt::format("ReduceUncertain(CI={}% -> {} outputs)", unsigned{query.confidence_pct}, m));

    const uint64_t l = plan.logical.size();
    const uint64_t k = plan.kernel.size();
    plan.reg_saving = saturate_u32(reg_saving);
    plan.regs_before = l + 1;
    plan.regs_after = k <= 3 ? 2 : 3;
    plan.scratch_bytes = plan.regs_after * 512;
    plan.energy_before_uj = saturate_u32(std::min<uint64_t>(64, saturating_add_u64(saturating_mul_u64(4, l), 8)));
    const uint32_t left = plan.energy_before_uj > plan.reg_saving ? plan.energy_before_uj - plan.reg_saving : 0;
    plan.energy_after_uj = std::max<uint32_t>(5, left);
    return plan;
}

}  // namespace rf::zured
