// Floor square root against an independent bit-by-bit reference, at squares, their
// neighbours and a spread of other values.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "rf/dsp/fixed_point.hpp"

namespace {
namespace isqrt_test {

// Digit-by-digit floor square root.
uint64_t reference_isqrt(uint64_t a) {
    // The root is built from the top bit down while rem holds what is left of the input. For 10:
    // bit 4 leaves rem 6 and root 4, then bit 1 leaves rem 1 and root 3.
    uint64_t root = 0;
    uint64_t rem = a;
    // 2^62 is the largest power of four in 64 bits. The next loop lowers it to at most the input;
    // for 0 it reaches 0 and the main loop is skipped.
    uint64_t bit = uint64_t{1} << 62;
    while (bit > rem) bit >>= 2;
    while (bit != 0) {
        if (rem >= root + bit) {
            rem -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

TEST(Isqrt, MatchesTheReference) {
    for (uint64_t a = 0; a < 70000; ++a) ASSERT_EQ(rf::isqrt_u64(a), reference_isqrt(a)) << a;
    for (uint64_t r = 1; r < (uint64_t{1} << 32); r = r * 3 + 1) {
        // r * r + 2 * r equals (r + 1)^2 - 1, the last value whose root is r. With r below 2^32 it
        // still fits in 64 bits.
        for (uint64_t a : {r * r - 1, r * r, r * r + 1, r * r + 2 * r})
            ASSERT_EQ(rf::isqrt_u64(a), reference_isqrt(a)) << a;
    }
    uint64_t x = 1;
    // Unsigned wrap-around drives this generator. The shift by k % 64 stays below the type's width
    // and spreads the samples over small magnitudes too.
    for (int k = 0; k < 200000; ++k) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        ASSERT_EQ(rf::isqrt_u64(x), reference_isqrt(x)) << x;
        ASSERT_EQ(rf::isqrt_u64(x >> (k % 64)), reference_isqrt(x >> (k % 64))) << (x >> (k % 64));
    }
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(rf::isqrt_u64(max), 4294967295u);
    EXPECT_EQ(rf::isqrt_u64(max - 1), 4294967295u);
    // This is (2^32 - 1)^2, so the value one below it must drop to the next lower root.
    EXPECT_EQ(rf::isqrt_u64(0xFFFFFFFE00000001ull), 4294967295u);
    EXPECT_EQ(rf::isqrt_u64(0xFFFFFFFE00000000ull), 4294967294u);
}

}  // namespace isqrt_test
}  // namespace
