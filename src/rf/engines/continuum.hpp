// The continuum scenarios: one engine per mode, or all five as a self-test judged on
// the OTFS gain, an exact ORBGRAND decode, the multi-orbit failover with an exact
// erasure decode, the tile's optical lock and the RIS steering.
#pragma once

#include <string>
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

// One mode's engine run with the mode's own arguments: its summary, its receipt and
// whether the mode passed.
struct ContinuumModeRun {
    std::string summary;
    std::string blake3_receipt;
    bool passed = false;
};

// Runs the engine of one mode other than the self-test: RIS steering (passed when ok),
// OTFS at 36 kHz (always passed), ORBGRAND at rate 68 with one flip (when exact), the
// BLE burst to the LEO array (when exact), the orbital tile (when its thermal check
// passes).
ContinuumModeRun run_continuum_mode(ContinuumMode mode);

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
