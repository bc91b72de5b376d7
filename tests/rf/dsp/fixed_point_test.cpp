/*
 * Checks fixed-point numeric helpers against tables of exact outputs: floor square root, power
 * ratio to hundredths of a dB, and dB back to amplitude or linear power. The tables pin the
 * truncation error and the saturation points of the helpers, not the ideal mathematical values, so
 * a more accurate implementation would fail here too. A loop walks each table and puts the input
 * into the failure trace, so one wrong row does not hide the others.
 */
#include <gtest/gtest.h>

#include <limits>

#include "rf/dsp/fixed_point.hpp"

namespace {
namespace fixed_point_test {

TEST(FixedPoint, IsqrtFloors) {
    struct Case {
        uint64_t a, root;
    };
    constexpr Case kCases[] = {
        {0, 0},
        {1, 1},
        {2, 1},
        {3, 1},
        {4, 2},
        {15, 3},
        {16, 4},
        {1'000'000'000'000ull, 1'000'000},
        {18446744073709551614ull, 4294967295ull},  // 2^64 - 2
        {18446744073709551615ull, 4294967295ull},  // largest input: (a + 1) / 2 must not overflow
        {4294967296ull * 4294967296ull - 1, 4294967295ull},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(rf::isqrt_u64(c.a), c.root);
    }
}

// Results are hundredths of a dB in whole tenths, and the table keeps the approximation's own
// error: 10/1 gives 990 while 1/10 gives -1000, so swapping the operands does not simply flip the
// sign. The marker -6000 is not the smallest result, since 1/2^32 gives -9630.
TEST(FixedPoint, Log10RatioCdb) {
    struct Case {
        uint64_t a, b;
        int32_t cdb;
    };
    constexpr uint64_t two32 = uint64_t{1} << 32;
    constexpr Case kCases[] = {
        {1, 1, 0},
        {2, 1, 300},
        {3, 1, 470},
        {5, 4, 90},
        {10, 1, 990},
        {100, 1, 1990},
        {1000, 1, 2990},
        {915, 1, 2960},
        {1609, 1, 3200},
        {1, 2, -300},
        {1, 10, -1000},
        {999999, 1000000, 0},
        {1, two32, -9630},      // exactly 2^-32 still computes
        {1, two32 + 1, -6000},  // below 2^-32: the marker
        {0, 5, -6000},
        {5, 0, -6000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b);
        EXPECT_EQ(rf::log10_ratio_cdb(c.a, c.b), c.cdb);
    }
    // Always whole tenths, also at the extremes.
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(rf::log10_ratio_cdb(max, 1) % 10, 0);
    EXPECT_EQ(rf::log10_ratio_cdb(max, max), 0);
}

// Input is hundredths of a dB, output thousandths of full amplitude, rounded down: -300 gives 707.
// Inputs above 0 stay at 1000, and the low end stops at 1, so -7000 gives 1 where the plain
// formula gives 0.3.
TEST(FixedPoint, DbToAmplitudeMilli) {
    struct Case {
        int32_t x;
        uint32_t milli;
    };
    constexpr Case kCases[] = {
        {0, 1000},
        {500, 1000},
        {std::numeric_limits<int32_t>::max(), 1000},
        {-1, 998},
        {-100, 891},
        {-300, 707},
        {-512, 554},
        {-600, 501},
        {-1000, 316},
        {-2000, 100},
        {-3000, 31},
        {-6000, 1},
        {-7000, 1},
        {std::numeric_limits<int32_t>::min(), 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(rf::db_to_amplitude_milli(c.x), c.milli);
    }
}

// Input is tenths of a dB. 200 fits a start of 10000 for 10 dB, three 3 dB steps of 1.995 cut to
// integers (19950, 39800, 79401) and one 1 dB step of 1.259, which ends at 99965 rather than
// 100000.
TEST(FixedPoint, DbX10ToLinearX1000) {
    struct Case {
        uint32_t a;
        uint64_t v;
    };
    constexpr Case kCases[] = {
        {0, 1000},
        {1, 1023},
        {10, 1259},
        {30, 1995},
        {60, 3980},
        {99, 9738},
        {100, 10000},
        {103, 10705},
        {130, 19950},
        {200, 99965},
        {300, 999312},
        {4000, 18446744073709551ull},                                  // saturates in the 3 dB steps
        {std::numeric_limits<uint32_t>::max(), 18446744073709551ull},  // and stays there
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(rf::db_x10_to_linear_x1000(c.a), c.v);
    }
}

}  // namespace fixed_point_test
}  // namespace
