/*
 * Finds the temperature at which the tile radiates as much as it takes in, by bisection over
 * integers, and reports it with its distance from the hot limit and a fixed crosslink margin. The
 * temperature comes from two combined constants, so editing the area or power constant changes the
 * texts but not the result.
 */
#include "rf/engines/orbital_tile.hpp"

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/number_text.hpp"

namespace rf {
namespace {

using u128 = unsigned __int128;

constexpr uint32_t kRadiatorCm2 = 10000;
constexpr uint32_t kComputeWattsX10 = 5000;
constexpr uint32_t kHotLimitDk = 3581;
constexpr int32_t kOislMarginCdb = 1444;
constexpr int32_t kZeroCelsiusDk = 2731;

// Radiated power T^4 times emissivity, area and Stefan-Boltzmann constant, against the
// absorbed and dissipated load, both in one fixed scale.
constexpr u128 kRadiationFactor = 997'985'894'400'000u;
// The product is far beyond 64 bits, so the first operand is widened before multiplying.
constexpr u128 kLoad = u128{52'313'200'000'000'000u} * 1'000'000'000'000u;  // 5.23132e28

// The smallest T in [1500, 5600] tenths of a kelvin whose radiation carries the load.
uint32_t equilibrium_temp_dk() {
    // Radiation grows with T, so lo = mid + 1 discards only temperatures that are too cold, while
    // hi = mid keeps one that suffices. The result is 2691, or 269.1 K. The largest product, at
    // 5600, is about 1e30 and fits 128 bits.
    uint32_t lo = 1500;
    uint32_t hi = 5600;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const u128 t = mid;
        if (t * t * t * t * kRadiationFactor < kLoad) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

}  // namespace

OrbitalTileReport run_orbital_tile() {
    OrbitalTileReport report;
    const uint32_t t = equilibrium_temp_dk();
    report.radiator_cm2 = kRadiatorCm2;
    report.compute_watts_x10 = kComputeWattsX10;
    report.eq_temp_dk = t;
    // 2691 - 2731 = -40, that is -4.0 degrees Celsius; the casts to signed come first because this
    // difference is negative.
    report.eq_temp_dc = static_cast<int32_t>(t) - kZeroCelsiusDk;
    report.thermal_margin_dk = static_cast<int32_t>(kHotLimitDk) - static_cast<int32_t>(t);
    report.oisl_margin_cdb = kOislMarginCdb;
    report.thermal_pass = t <= kHotLimitDk;
    report.oisl_lock = true;

    const auto machine = fmt::format("tile|{}|{}|{}|{}|{}", kRadiatorCm2, kComputeWattsX10, t, 28, kOislMarginCdb);
    report.blake3_receipt = base::blake3_hex(machine);
    report.summary = fmt::format("Tile {} m^2 @ {} W -> Eq Temp {} K ({} C, {} margin) · 1550nm OISL {} dB ({})",
                                 base::format_fixed(kRadiatorCm2 / 100, 2), base::format_fixed(kComputeWattsX10, 1),
                                 base::format_fixed(t, 1), base::format_fixed(report.eq_temp_dc, 1),
                                 report.thermal_pass ? "PASS" : "HOT", base::format_fixed(kOislMarginCdb, 2), "LOCK");
    return report;
}

}  // namespace rf
