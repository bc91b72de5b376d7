// Arithmetic in GF(2^8) modulo 0x11B, for the erasure codes.
#pragma once

#include <cstdint>

namespace rf {

// Product in GF(2^8) modulo 0x11B: shift-and-add over the bits of b, least significant
// first, doubling a (and reducing with 0x1B when its top bit carries out) after each bit.
uint8_t gf256_mul(uint8_t a, uint8_t b);

// Multiplicative inverse in GF(2^8) modulo 0x11B; 0 gives 0.
uint8_t gf256_inv(uint8_t a);

}  // namespace rf
