// Vector-signal-analyser and propagation line: the EVM expected for a modulation, the eye
// opening it leaves, the path loss of a propagation environment over a 16-step terrain
// profile, and a fixed maximum usable frequency.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rf {

struct VsaPropReport {
    int32_t evm_pct_x100 = 0;  // G
    int32_t eye_pct = 0;
    int32_t terrain_excess = 0;   // C, 0 when no step clears
    int32_t excess_loss_cdb = 0;  // E
    int32_t path_loss_cdb = 0;    // PL
    std::string line;
};

// Modulation and environment names as the user gave them, already trimmed and
// lower-cased; unknown names take the fallback rows and are printed as they are.
VsaPropReport run_vsa_prop(std::string_view modulation, std::string_view environment);

}  // namespace rf
