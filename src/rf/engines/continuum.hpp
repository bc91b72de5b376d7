// The continuum scenarios: one engine per mode, or all five as a self-test judged on
// the OTFS gain, an exact ORBGRAND decode, the multi-orbit failover with an exact
// erasure decode, the tile's optical lock and the RIS steering.
#pragma once

#include <string_view>

#include "rf/engines/multi_orbit.hpp"
#include "rf/engines/orbgrand.hpp"
#include "rf/engines/orbital_tile.hpp"
#include "rf/engines/otfs.hpp"
#include "rf/engines/ris.hpp"

namespace rf {

enum class ContinuumMode { Ris, Otfs, Grand, MultiOrbit, OrbitalTile, SelfTest };

// The mode named byte for byte ("ris", "otfs", "grand", "multi-orbit", "orbital-tile");
// anything else, "self-test" included, is the self-test.
ContinuumMode continuum_mode(std::string_view value);

struct ContinuumSelfTest {
    OtfsReport otfs;
    OrbgrandReport grand;
    MultiOrbitReport multi_orbit;
    OrbitalTileReport tile;
    RisReport ris;
};

// OTFS at 36 kHz, ORBGRAND with two flips, the rainy MEO/GEO link, the tile, the RIS.
ContinuumSelfTest run_continuum_self_test();

// 0 when all five conditions hold, else 1.
int continuum_self_test_status(const ContinuumSelfTest& run);

}  // namespace rf
