// Orbital compute tile: radiative thermal equilibrium of a 1 m^2, 500 W tile and the
// margin of its 1550 nm optical crosslink. A fixed scenario without inputs.
#pragma once

#include <cstdint>
#include <string>

namespace rf {

struct OrbitalTileReport {
    std::string blake3_receipt;
    std::string summary;
    uint32_t radiator_cm2 = 0;
    uint32_t compute_watts_x10 = 0;
    uint32_t eq_temp_dk = 0;        // tenths of a kelvin
    int32_t eq_temp_dc = 0;         // tenths of a degree Celsius
    int32_t thermal_margin_dk = 0;  // below the 358.1 K limit
    int32_t oisl_margin_cdb = 0;
    bool thermal_pass = false;
    bool oisl_lock = false;
};

OrbitalTileReport run_orbital_tile();

}  // namespace rf
