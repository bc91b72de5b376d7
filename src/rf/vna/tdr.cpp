#include "rf/vna/tdr.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "base/text.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"

namespace rf {
namespace {

struct FaultPreset {
    std::string_view id;
    int64_t amplitude_x1000;  // reflection amplitude of the fault
    int64_t phase_step;       // -2000 times the fault distance in cm
    std::string_view title;
};

// The last row is also the scenario of every text that matches no id.
constexpr FaultPreset FAULT_PRESETS[] = {
    {"matched_50ohm", 18, 0, "Matched 50.0 Ohm Load (Nominal)"},
    {"open_cut_710cm", 860, -1'420'000, "Open Coax Termination / Cut Shield"},
    {"connector_kink_185cm", 360, -370'000, "Inductive Connector Crush / Kink (+68 Ohm spike)"},
    {"water_ingress_420cm", -390, -840'000, "Capacitive Water Ingress in Jacket (-22 Ohm dip)"},
};

const FaultPreset& find_preset(std::string_view key) {
    for (const FaultPreset& row : FAULT_PRESETS)
        if (row.id == key) return row;
    return FAULT_PRESETS[std::size(FAULT_PRESETS) - 1];
}

struct Complex {
    int64_t re;
    int64_t im;
};

// Error box of the simulated analyser, x1000: directivity e00, tracking e01, source match e11.
constexpr Complex E00{48, -34};
constexpr Complex E01{960, -22};
constexpr Complex E11{42, 24};

// The sweep as stored (corrected when osl is set) and the magnitudes of its strongest
// raw and stored points, x1000.
struct Sweep {
    std::array<Complex, TDR_SWEEP_POINTS> stored{};
    uint64_t peak_raw = 0;
    uint64_t peak = 0;
};

// The fault's reflection at each sweep point through the error box, corrected when osl
// is set. Right shifts of negative values are arithmetic; divisions truncate toward zero.
Sweep sweep_reflections(const FaultPreset& fault, int64_t vf, bool osl) {
    Sweep sweep;
    uint64_t max_raw = 0;
    uint64_t max_stored = 0;
    for (size_t k = 0; k < TDR_SWEEP_POINTS; ++k) {
        const int64_t phi = static_cast<int64_t>(k + 1) * fault.phase_step;
        const CosSinQ14 cs = sincos_q14(phi, vf * 29979);
        const Complex gamma{(cs.cos_q14 * fault.amplitude_x1000) >> 14, (cs.sin_q14 * fault.amplitude_x1000) >> 14};

        const Complex x{(E01.re * gamma.re - E01.im * gamma.im) / 1000, (E01.re * gamma.im + E01.im * gamma.re) / 1000};
        const Complex q{1000 - (E11.re * gamma.re - E11.im * gamma.im) / 1000,
                        -((E11.re * gamma.im + E11.im * gamma.re) / 1000)};
        const int64_t n = std::max<int64_t>(q.re * q.re + q.im * q.im, 1);
        const Complex y{(x.re * q.re + x.im * q.im) * 1000 / n, (x.im * q.re - x.re * q.im) * 1000 / n};
        const Complex raw{y.re + E00.re, y.im + E00.im};
        max_raw = std::max<uint64_t>(max_raw, static_cast<uint64_t>(raw.re * raw.re + raw.im * raw.im));

        Complex point = raw;
        if (osl) {
            // Undo the tracking and source-match terms of the box.
            const int64_t b = (E11.re * y.re - E11.im * y.im) / 1000 + E01.re;
            const int64_t c = (E11.re * y.im + E11.im * y.re) / 1000 + E01.im;
            const int64_t m = std::max<int64_t>(b * b + c * c, 1);
            point = {(y.re * b + y.im * c) * 1000 / m, (y.im * b - y.re * c) * 1000 / m};
        }
        sweep.stored[k] = point;
        max_stored = std::max<uint64_t>(max_stored, static_cast<uint64_t>(point.re * point.re + point.im * point.im));
    }
    sweep.peak_raw = isqrt_u64(max_raw);
    sweep.peak = isqrt_u64(max_stored);
    return sweep;
}

// The windowed inverse transform of the sweep: the reflection coefficient at each tap,
// x1000 within +-850, and its impedance in tenths of an ohm into `impedance_x10`.
std::array<int64_t, TDR_TAPS> reflections_at_taps(const std::array<Complex, TDR_SWEEP_POINTS>& stored,
                                                  std::vector<uint16_t>& impedance_x10) {
    // Raised-cosine window tapering the sweep from almost 1 down to 0.
    int64_t window[TDR_SWEEP_POINTS];
    int64_t window_sum = 0;
    for (size_t k = 0; k < TDR_SWEEP_POINTS; ++k) {
        window[k] = (sincos_q14(static_cast<int64_t>(k + 1), 64).cos_q14 + 16384) / 2;
        window_sum += window[k];
    }
    window_sum = std::max<int64_t>(window_sum, 1);

    std::array<int64_t, TDR_TAPS> rho{};
    impedance_x10.resize(TDR_TAPS);
    for (size_t v = 0; v < TDR_TAPS; ++v) {
        // Each windowed term is shifted down before it joins the sum.
        int64_t acc = 0;
        for (size_t k = 0; k < TDR_SWEEP_POINTS; ++k) {
            const CosSinQ14 cs = sincos_q14(static_cast<int64_t>((k + 1) * v), 64);
            const int64_t term = (stored[k].re * cs.cos_q14 - stored[k].im * cs.sin_q14) >> 14;
            acc += (window[k] * term) >> 14;
        }
        rho[v] = std::clamp<int64_t>(acc * 16384 / window_sum, -850, 850);
        const int64_t z = (500 * rho[v] + 500'000) / (1000 - rho[v]);
        impedance_x10[v] = static_cast<uint16_t>(z <= 50 ? 50 : std::min<int64_t>(z, 5000));
    }
    return rho;
}

// The fault is the strongest reflection beyond taps 0 and 1, which hold the launch
// connector; below 80 it reads as no distance.
void locate_fault(const std::array<int64_t, TDR_TAPS>& rho, TdrReport& report) {
    int64_t best_abs = -1;
    size_t best_tap = 0;
    for (size_t v = 2; v < TDR_TAPS; ++v) {
        if (std::abs(rho[v]) > best_abs) {
            best_abs = std::abs(rho[v]);
            best_tap = v;
        }
    }
    report.fault_impedance_x10 = best_abs < 0 ? 500 : report.impedance_x10[best_tap];
    report.fault_cm = best_abs >= 80 ? report.distance_cm[best_tap] : 0;
}

}  // namespace

uint32_t vswr_x100_of_peak(uint64_t peak_x1000) {
    // Peaks of 0.970 and above read as 0.970: the divisor stays at least 30.
    const int64_t p = static_cast<int64_t>(std::min<uint64_t>(peak_x1000, 970));
    return static_cast<uint32_t>((100 * p + 100'000) / (1000 - p));
}

TdrReport run_tdr_osl_scenario(std::string_view preset, uint8_t velocity_factor_pct, bool osl) {
    TdrReport report;
    report.preset = base::normalize_choice(preset);
    const FaultPreset& fault = find_preset(report.preset);
    report.title = std::string(fault.title);
    report.osl = osl;
    const int64_t vf = std::clamp<int64_t>(velocity_factor_pct, 50, 95);
    report.vf_pct = static_cast<uint8_t>(vf);

    const Sweep sweep = sweep_reflections(fault, vf, osl);

    const uint64_t tap_spacing = static_cast<uint64_t>(vf) * 299'792 / 128'000;
    report.distance_cm.resize(TDR_TAPS);
    for (size_t v = 0; v < TDR_TAPS; ++v) report.distance_cm[v] = static_cast<uint32_t>(v * tap_spacing / 10);

    const std::array<int64_t, TDR_TAPS> rho = reflections_at_taps(sweep.stored, report.impedance_x10);
    locate_fault(rho, report);

    report.vswr_x100 = vswr_x100_of_peak(sweep.peak);
    report.raw_vswr_x100 = vswr_x100_of_peak(sweep.peak_raw);
    report.summary = fmt::format(
        "OSL={} · VF={}% · Fault={} cm ({}.{:02} m) @ {}.{} Ohm · VSWR {}.{:02}:1 (raw {}.{:02}:1) · {}",
        osl ? "ON" : "OFF", vf, report.fault_cm, report.fault_cm / 100, report.fault_cm % 100,
        report.fault_impedance_x10 / 10, report.fault_impedance_x10 % 10, report.vswr_x100 / 100,
        report.vswr_x100 % 100, report.raw_vswr_x100 / 100, report.raw_vswr_x100 % 100, report.title);
    return report;
}

}  // namespace rf
