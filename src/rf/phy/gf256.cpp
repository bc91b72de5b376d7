/*
 * Computes products bit by bit without tables, and builds the inverse from those products; 0x80
 * times 2, for example, carries out and reduces to 0x1B.
 */
#include "rf/phy/gf256.hpp"

namespace rf {

uint8_t gf256_mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        const bool carry = a & 0x80;
        a = static_cast<uint8_t>(a << 1);
        if (carry) a ^= 0x1B;
        b >>= 1;
    }
    return product;
}

uint8_t gf256_inv(uint8_t a) {
    uint8_t result = 1;
    uint8_t base = a;
    // For non-zero a, a^255 is 1, so a^254 is the inverse; square-and-multiply takes eight rounds.
    for (unsigned e = 254; e != 0; e >>= 1) {
        if (e & 1) result = gf256_mul(result, base);
        base = gf256_mul(base, base);
    }
    return a == 0 ? 0 : result;
}

}  // namespace rf
