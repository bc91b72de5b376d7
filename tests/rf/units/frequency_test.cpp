/*
 * Checks how frequencies enter the program, as text turned into whole hertz and as a
 * floating-point number of megahertz turned into whole kilohertz. Both conversions truncate
 * fractions and saturate at the largest 64-bit value instead of wrapping. They differ on bad
 * input: the text parser returns no value, while the numeric conversion returns 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "rf/units/frequency.hpp"

namespace {
namespace frequency_test {

TEST(Frequency, ParseFrequencyHz) {
    struct Case {
        const char* text;
        std::optional<uint64_t> hz;
    };
    // A bare number is in hertz, and at least one digit must precede the point. Fraction digits
    // count up to the sixth, so 0.000001 GHz gives 1000 and one more zero gives 0. A second point
    // ends the number: 1.2.3 reads as 1.2.
    const Case kCases[] = {
        {"915mhz", 915000000},
        {"915 MHz", 915000000},
        {"(2.4GHz),", 2400000000},
        {"433.92 MHz", 433920000},
        {"1_000_000", 1000000},
        {"12.5khz", 12500},
        {"100hz", 100},
        {"0.000001ghz", 1000},
        {"0.0000001ghz", 0},
        {"915.mhz", 915000000},
        {"1.2.3mhz", 1200000},
        {"hz", std::nullopt},
        {"-5mhz", std::nullopt},
        {"2.4e9", std::nullopt},
        {"", std::nullopt},
        {".5mhz", std::nullopt},
        {"mhz", std::nullopt},
        {"((,))", std::nullopt},
        {"99999999999999999999999ghz", std::numeric_limits<uint64_t>::max()},  // saturates
        {"18446744073709551615.9", std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // Comparing the optional itself keeps a parsed 0 apart from text that holds no frequency.
        EXPECT_EQ(rf::parse_frequency_hz(c.text), c.hz);
    }
}

TEST(Frequency, MhzToKhzSaturates) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(rf::mhz_to_khz(915.0), 915000u);
    EXPECT_EQ(rf::mhz_to_khz(1024.003), 1024002u);  // the double product, truncated
    EXPECT_EQ(rf::mhz_to_khz(std::nan("")), 0u);
    EXPECT_EQ(rf::mhz_to_khz(-1.0), 0u);
    EXPECT_EQ(rf::mhz_to_khz(INFINITY), kMax);
    // The product is exactly 2^64, one past the largest result, so the limit has to be tested
    // before the cast.
    EXPECT_EQ(rf::mhz_to_khz(1.8446744073709552e16), kMax);
    // Doubles of this size are 4 apart and the result is a multiple of 4, so an exact comparison
    // holds.
    EXPECT_EQ(rf::mhz_to_khz(18446744074534.0), 18446744074534000u);
}

}  // namespace frequency_test
}  // namespace
