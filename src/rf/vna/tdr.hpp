// Coax TDR with one-port OSL correction: a simulated analyser sweep of a cable with one of
// four built-in faults, turned into a 64-tap impedance profile by a windowed inverse DFT.
// Integers only; the same arguments give the same report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

constexpr size_t TDR_SWEEP_POINTS = 32;
constexpr size_t TDR_TAPS = 64;

struct TdrReport {
    std::string preset;  // trimmed and lower-cased, as matched
    std::string title;
    std::vector<uint32_t> distance_cm;    // 64 tap distances
    std::vector<uint16_t> impedance_x10;  // 64 impedances, 50..5000 tenths of an ohm
    std::string summary;
    uint32_t vswr_x100 = 0;      // from the stored (corrected when osl) sweep
    uint32_t raw_vswr_x100 = 0;  // from the raw sweep
    uint32_t fault_cm = 0;       // 0 when no tap reflects at least 0.080
    uint16_t fault_impedance_x10 = 0;
    bool ok = true;
    bool osl = false;
    uint8_t vf_pct = 0;  // the velocity factor used, 50..95
};

// VSWR x100 of a reflection peak x1000; peaks of 0.970 and above read as 65.66:1.
uint32_t vswr_x100_of_peak(uint64_t peak_x1000);

// Unknown preset texts run the water-ingress scenario; the velocity factor is clamped to 50..95.
TdrReport run_tdr_osl_scenario(std::string_view preset, uint8_t velocity_factor_pct, bool osl);

}  // namespace rf
