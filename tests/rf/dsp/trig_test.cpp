/*
 * Checks the two sine and cosine helpers, one taking tenths of a degree and returning thousandths,
 * the other taking a fraction of a turn and returning values scaled by 16384. Tables fix the
 * results in all four quadrants, and further checks cover the reduction of angles outside one turn
 * and the integer extremes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "rf/dsp/trig.hpp"

namespace {
namespace trig_test {

// Equal cosine and sine at 450 (705 each, where the exact value is 707) show that the
// approximation error is part of the expected result.
TEST(Trig, SincosDecideg) {
    struct Case {
        int32_t a;
        int32_t c, s;
    };
    constexpr Case kCases[] = {
        {0, 1000, 0},     {300, 864, 500},   {450, 705, 705}, {900, 0, 1000},   {1350, -705, 705}, {1800, -1000, 0},
        {2700, 0, -1000}, {3150, 705, -705}, {-1, 999, -1},   {-900, 0, -1000}, {7200, 1000, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(rf::sincos_decideg(c.a), (rf::CosSinMilli{c.c, c.s}));
    }
    EXPECT_EQ(rf::sincos_decideg(-1), rf::sincos_decideg(3599));
    // A full turn must land on index 0, not on 3600, the first value past the range 0 to 3599.
    EXPECT_EQ(rf::sincos_decideg(3600), rf::sincos_decideg(0));
    // Extremes reduce without overflow.
    EXPECT_EQ(rf::sincos_decideg(std::numeric_limits<int32_t>::min()),
              rf::sincos_decideg(std::numeric_limits<int32_t>::min() % 3600 + 3600));
}

// A negative numerator mirrors the sine and keeps the cosine: -1/8 gives 11565 and -11565. With a
// divisor of 0 the result is that of angle 0.
TEST(Trig, SincosQ14) {
    struct Case {
        int64_t a, b;
        int64_t c, s;
    };
    constexpr Case kCases[] = {
        {0, 1, 16384, 0},       {1, 8, 11565, 11565}, {1, 12, 14169, 8192}, {1, 6, 8192, 14169},
        {1, 4, 0, 16384},       {1, 2, -16384, 0},    {3, 4, 0, -16384},    {7, 16, -15123, 6284},
        {-1, 8, 11565, -11565}, {5, 0, 16384, 0},     {-5, 0, 16384, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b);
        EXPECT_EQ(rf::sincos_q14(c.a, c.b), (rf::CosSinQ14{c.c, c.s}));
    }
    EXPECT_EQ(rf::sincos_q14(9, 8), rf::sincos_q14(1, 8));  // reduced after the division
    // Wrapping products and INT64_MIN / -1 stay defined (the sanitizer build checks).
    const int64_t min = std::numeric_limits<int64_t>::min();
    const int64_t max = std::numeric_limits<int64_t>::max();
    for (int64_t a : {min, max, min + 1}) {
        // Both signs and both limits are used as divisors, since the smallest int64_t divided by
        // -1 does not fit in the type.
        for (int64_t b : {int64_t{-1}, int64_t{1}, min, max}) {
            const auto r = rf::sincos_q14(a, b);
            EXPECT_LE(r.cos_q14, 16384);
            EXPECT_GE(r.cos_q14, -16384);
        }
    }
}

}  // namespace trig_test
}  // namespace
