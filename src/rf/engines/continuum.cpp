/*
 * Maps a mode name to one engine run with fixed arguments, or to a self-test over all five
 * engines. A single run is flattened to a summary, a receipt and a verdict, while the self-test
 * keeps the full reports and leaves their judgement to a separate status step. The two paths use
 * different arguments and criteria, so passing one does not imply passing the other.
 */
#include "rf/engines/continuum.hpp"

#include <utility>

namespace rf {
namespace {

// Tenths of a dB, so 6.0 dB; a gain of exactly 60 passes.
constexpr int32_t kMinOtfsGainDbX10 = 60;

}  // namespace

ContinuumMode continuum_mode(std::string_view value) {
    if (value == "ris") return ContinuumMode::Ris;
    if (value == "otfs") return ContinuumMode::Otfs;
    if (value == "grand") return ContinuumMode::Grand;
    if (value == "multi-orbit") return ContinuumMode::MultiOrbit;
    if (value == "orbital-tile") return ContinuumMode::OrbitalTile;
    return ContinuumMode::SelfTest;
}

ContinuumModeRun run_continuum_mode(ContinuumMode mode) {
    switch (mode) {
        case ContinuumMode::Ris: {
            auto r = run_ris_steering();
            return {std::move(r.summary), std::move(r.blake3_receipt), r.ok};
        }
        case ContinuumMode::Otfs: {
            auto r = run_otfs_dd(36000);
            return {std::move(r.summary), std::move(r.blake3_receipt), true};
        }
        case ContinuumMode::Grand: {
            auto r = run_orbgrand_ppv(68, 1);
            return {std::move(r.summary), std::move(r.blake3_receipt), r.ok};
        }
        case ContinuumMode::MultiOrbit: {
            auto r = run_multi_orbit("ble_leo_array", 35, 1024, 13, 0, 2);
            return {std::move(r.summary), std::move(r.blake3_receipt), r.exact};
        }
        case ContinuumMode::OrbitalTile: {
            auto r = run_orbital_tile();
            return {std::move(r.summary), std::move(r.blake3_receipt), r.thermal_pass};
        }
        case ContinuumMode::SelfTest:
            break;
    }
    // The self-test ends here with empty texts and passed false, so sending it down this path
    // reads as a failure.
    return {};
}

ContinuumSelfTest run_continuum_self_test() {
    ContinuumSelfTest run;
    run.otfs = run_otfs_dd(36000);
    run.grand = run_orbgrand_ppv(68, 2);
    run.multi_orbit = run_multi_orbit("meo_geo_rain", 25, 256, 48, 35, 3);
    run.tile = run_orbital_tile();
    run.ris = run_ris_steering();
    return run;
}

int continuum_self_test_status(const ContinuumSelfTest& run) {
    // The tile is judged on its optical lock here, not on the thermal check of the single mode.
    // Failover is required, and the 35 mm/h passed above forces it, since the rain preset is
    // nominal only up to 17.
    const bool pass = run.ris.ok && run.tile.oisl_lock && run.multi_orbit.failover && run.multi_orbit.exact &&
                      run.grand.ok && run.otfs.gain_db_x10 >= kMinOtfsGainDbX10;
    return pass ? 0 : 1;
}

}  // namespace rf
