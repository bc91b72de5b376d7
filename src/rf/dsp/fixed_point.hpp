// Fixed-point arithmetic shared by every computation: integer only, bit-identical everywhere.
#pragma once

#include <cstdint>

namespace rf {

// Unsigned sums and products that stop at the largest value instead of wrapping around.
constexpr uint64_t saturating_add_u64(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
constexpr uint64_t saturating_mul_u64(uint64_t a, uint64_t b) {
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// Floor square root; 0 for 0.
uint64_t isqrt_u64(uint64_t a);

// 10*log10(a/b) in hundredths of a dB, truncated to whole tenths. -6000 marks a zero
// operand or a ratio below 2^-32 (it is no floor: 2^-32 itself gives -9630).
int32_t log10_ratio_cdb(uint64_t a, uint64_t b);

// Voltage ratio 10^(x/2000) * 1000 for a level x in cdB; 1000 for x >= 0, 1 below -60 dB.
uint32_t db_to_amplitude_milli(int32_t x_cdb);

// Power ratio * 1000 of a level in tenths of a dB; saturates, never 0.
uint64_t db_x10_to_linear_x1000(uint32_t a_db_x10);

}  // namespace rf
