// The one 64-bit linear congruential generator behind the simulated channels' noise and
// keys: deterministic, so every run draws the same values.
#pragma once

#include <cstdint>

namespace rf {

inline constexpr uint64_t LCG_MULTIPLIER = 0x5851F42D4C957F2DULL;
inline constexpr uint64_t LCG_INCREMENT = 0x14057B7EF767814FULL;

// Advances state by one step, state * LCG_MULTIPLIER + increment modulo 2^64, and
// returns the new state. Callers take its high bits, the best mixed ones.
constexpr uint64_t lcg_next(uint64_t& state, uint64_t increment = LCG_INCREMENT) {
    state = state * LCG_MULTIPLIER + increment;
    return state;
}

}  // namespace rf
