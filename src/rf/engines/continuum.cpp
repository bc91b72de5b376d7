#include "rf/engines/continuum.hpp"

namespace rf {
namespace {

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
    const bool pass = run.ris.ok && run.tile.oisl_lock && run.multi_orbit.failover && run.multi_orbit.exact &&
                      run.grand.exact && run.otfs.gain_db_x10 >= kMinOtfsGainDbX10;
    return pass ? 0 : 1;
}

}  // namespace rf
