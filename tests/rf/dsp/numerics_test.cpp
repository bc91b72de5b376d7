/*
 * Pins the numeric helpers to exact results: roots, dB conversions, sine and cosine, text parsing
 * and formatting, GF(256) arithmetic, a four-tap dot product and a band check. Most tests loop
 * over a table whose rows sit on the edges, such as zero, the type limits, the first rejected text
 * or the first saturated value. The expected numbers include the helpers' own approximation and
 * truncation, so they are the contract rather than the ideal mathematics. The GF(256)
 * multiplication is also checked by field laws over every pair of bytes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "rf/dsp/numerics.hpp"

namespace {

// Two decimal digits for v from 0 to 99. From 100 on, v / 10 would leave the digit characters.
std::string fmt_two(int v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; }

TEST(Numerics, IsqrtFloors) {
    struct Case { uint64_t a, root; };
    constexpr Case kCases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4},
        {1'000'000'000'000ull, 1'000'000},
        {18446744073709551614ull, 4294967295ull},   // 2^64 - 2
        {18446744073709551615ull, 4294967295ull},   // largest input: (a + 1) / 2 must not overflow
        {4294967296ull * 4294967296ull - 1, 4294967295ull},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(rf::isqrt_u64(c.a), c.root);
    }
}

// The ratio is a power ratio, so doubling adds 300, which is 3.0 dB. A zero on either side gives
// the marker -6000 instead of a division by zero or the logarithm of zero.
TEST(Numerics, Log10RatioCdb) {
    struct Case { uint64_t a, b; int32_t cdb; };
    constexpr uint64_t two32 = uint64_t{1} << 32;
    constexpr Case kCases[] = {
        {1, 1, 0}, {2, 1, 300}, {3, 1, 470}, {5, 4, 90}, {10, 1, 990}, {100, 1, 1990},
        {1000, 1, 2990}, {915, 1, 2960}, {1609, 1, 3200}, {1, 2, -300}, {1, 10, -1000},
        {999999, 1000000, 0},
        {1, two32, -9630},        // exactly 2^-32 still computes
        {1, two32 + 1, -6000},    // below 2^-32: the marker
        {0, 5, -6000}, {5, 0, -6000},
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

// An amplitude halves at about -600, not -300, because 20 dB is a factor of ten here: -2000 gives
// 100 of 1000.
TEST(Numerics, DbToAmplitudeMilli) {
    struct Case { int32_t x; uint32_t milli; };
    constexpr Case kCases[] = {
        {0, 1000}, {500, 1000}, {std::numeric_limits<int32_t>::max(), 1000},
        {-1, 998}, {-100, 891}, {-300, 707}, {-512, 554}, {-600, 501}, {-1000, 316},
        {-2000, 100}, {-3000, 31}, {-6000, 1}, {-7000, 1},
        {std::numeric_limits<int32_t>::min(), 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(rf::db_to_amplitude_milli(c.x), c.milli);
    }
}

// Angles are tenths of a degree and results thousandths. The curve is an approximation: 300 gives
// a cosine of 864 where the exact value is 866, while the quarter turns come out exact.
TEST(Numerics, SincosDecideg) {
    struct Case { int32_t a; int32_t c, s; };
    constexpr Case kCases[] = {
        {0, 1000, 0}, {300, 864, 500}, {450, 705, 705}, {900, 0, 1000}, {1350, -705, 705},
        {1800, -1000, 0}, {2700, 0, -1000}, {3150, 705, -705}, {-1, 999, -1}, {-900, 0, -1000},
        {7200, 1000, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(rf::sincos_decideg(c.a), (rf::CosSinMilli{c.c, c.s}));
    }
    // The C++ remainder keeps the sign of the dividend, so a negative angle needs 3600 added: -1
    // must become 3599. The smallest int32_t leaves -848, which is the same angle as 2752.
    EXPECT_EQ(rf::sincos_decideg(-1), rf::sincos_decideg(3599));
    EXPECT_EQ(rf::sincos_decideg(3600), rf::sincos_decideg(0));
    // Extremes reduce without overflow.
    EXPECT_EQ(rf::sincos_decideg(std::numeric_limits<int32_t>::min()),
              rf::sincos_decideg(std::numeric_limits<int32_t>::min() % 3600 + 3600));
}

// The angle is a / b of a full turn and 16384 stands for 1.0, so 1/4 gives cosine 0 and sine
// 16384. A zero divisor yields angle 0, whatever the sign of a.
TEST(Numerics, SincosQ14) {
    struct Case { int64_t a, b; int64_t c, s; };
    constexpr Case kCases[] = {
        {0, 1, 16384, 0}, {1, 8, 11565, 11565}, {1, 12, 14169, 8192}, {1, 6, 8192, 14169},
        {1, 4, 0, 16384}, {1, 2, -16384, 0}, {3, 4, 0, -16384}, {7, 16, -15123, 6284},
        {-1, 8, 11565, -11565}, {5, 0, 16384, 0}, {-5, 0, 16384, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b);
        EXPECT_EQ(rf::sincos_q14(c.a, c.b), (rf::CosSinQ14{c.c, c.s}));
    }
    EXPECT_EQ(rf::sincos_q14(9, 8), rf::sincos_q14(1, 8));  // reduced after the division
    // Wrapping products and INT64_MIN / -1 stay defined (the sanitizer build checks).
    const int64_t min = std::numeric_limits<int64_t>::min();
    const int64_t max = std::numeric_limits<int64_t>::max();
    // These operands push the intermediate arithmetic to its limits. No exact value is expected,
    // just a cosine that stays within plus or minus 1.0.
    for (int64_t a : {min, max, min + 1}) {
        for (int64_t b : {int64_t{-1}, int64_t{1}, min, max}) {
            const auto r = rf::sincos_q14(a, b);
            EXPECT_LE(r.cos_q14, 16384);
            EXPECT_GE(r.cos_q14, -16384);
        }
    }
}

// The cap 18446744073709551 is the largest uint64_t divided by 1000. Once it is reached, larger
// inputs must return the same value instead of wrapping to a small one.
TEST(Numerics, DbX10ToLinearX1000) {
    struct Case { uint32_t a; uint64_t v; };
    constexpr Case kCases[] = {
        {0, 1000}, {1, 1023}, {10, 1259}, {30, 1995}, {60, 3980}, {99, 9738}, {100, 10000},
        {103, 10705}, {130, 19950}, {200, 99965}, {300, 999312},
        {4000, 18446744073709551ull},                              // saturates in the 3 dB steps
        {std::numeric_limits<uint32_t>::max(), 18446744073709551ull},  // and stays there
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(rf::db_x10_to_linear_x1000(c.a), c.v);
    }
}

// The result is thousandths as int64_t, and nullopt is distinct from a parsed 0: "-" gives 0, but
// blank text gives nullopt. The smallest int64_t must be accepted although its positive
// counterpart does not fit, so the magnitude cannot be built as a positive int64_t and then
// negated.
TEST(Numerics, ParseDecimalMilli) {
    struct Case { const char* text; std::optional<int64_t> value; };
    const Case kCases[] = {
        {"915", 915000}, {" 915.5 ", 915500}, {"-2.40", -2400}, {"0.0020", 2}, {"1.23456", 1234},
        {".5", 500}, {"5.", 5000}, {".", 0}, {"-", 0}, {"+7", 7000},
        {"0.0029", 2},            // truncated, never rounded
        {"1.234x", 1234},         // characters after the third fraction digit are not read
        {"1.2x", std::nullopt},   // within the first three they must be digits
        {"1.2.3", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
        {"\xC2\xA0" "12\xE2\x80\x83", 12000},  // Unicode white space trims
        {"9223372036854775", 9223372036854775000}, // fits after the multiplication
        {"9223372036854776", std::nullopt},        // times 1000 leaves the range: rejected
        {"-9223372036854775.808", std::numeric_limits<int64_t>::min()},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rf::parse_decimal_milli(c.text), c.value);
    }
}

// The rules differ from parse_decimal_milli: a digit must come before the point, a second point
// ends the number instead of rejecting it, and a value too large saturates instead of failing. The
// seventh fraction digit no longer counts, so "0.0000001ghz" gives 0 while "0.000001ghz" gives
// 1000.
TEST(Numerics, ParseFrequencyHz) {
    struct Case { const char* text; std::optional<uint64_t> hz; };
    const Case kCases[] = {
        {"915mhz", 915000000}, {"915 MHz", 915000000}, {"(2.4GHz),", 2400000000},
        {"433.92 MHz", 433920000}, {"1_000_000", 1000000}, {"12.5khz", 12500}, {"100hz", 100},
        {"0.000001ghz", 1000}, {"0.0000001ghz", 0}, {"915.mhz", 915000000}, {"1.2.3mhz", 1200000},
        {"hz", std::nullopt}, {"-5mhz", std::nullopt}, {"2.4e9", std::nullopt}, {"", std::nullopt},
        {".5mhz", std::nullopt}, {"mhz", std::nullopt}, {"((,))", std::nullopt},
        {"99999999999999999999999ghz", std::numeric_limits<uint64_t>::max()},  // saturates
        {"18446744073709551615.9", std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rf::parse_frequency_hz(c.text), c.hz);
    }
}

// The last digit is cut, not rounded, so 999 gives 0.99. The sign comes from the input and not
// from the printed digits, which is why -1 prints as -0.00.
TEST(Numerics, FormatMilli2dp) {
    struct Case { int64_t v; const char* text; };
    constexpr Case kCases[] = {
        {0, "0.00"}, {999, "0.99"}, {1234, "1.23"}, {-500, "-0.50"}, {-1, "-0.00"},
        {123456789, "123456.78"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775.80"},
    };
    for (const auto& c : kCases) EXPECT_EQ(rf::format_milli_2dp(c.v), c.text) << c.v;
    // substr(2) drops the leading "0.", which leaves the two decimals to compare with the input
    // divided by 10.
    for (int r = 0; r < 1000; ++r) EXPECT_EQ(rf::format_milli_2dp(r).substr(2), fmt_two(r / 10)) << r;
}

// Zero has no inverse in the field; the helper returns 0 for it. The cast to int in the message
// makes the byte print as a number, not as a character.
TEST(Numerics, Gf256Inverse) {
    struct Case { uint8_t a, inv; };
    constexpr Case kCases[] = {{0, 0}, {1, 1}, {2, 0x8D}, {3, 0xF6}, {0x53, 0xCA}, {0xFF, 0x1C}};
    for (const auto& c : kCases) EXPECT_EQ(rf::gf256_inv(c.a), c.inv) << int(c.a);
}

TEST(Numerics, Gf256Multiply) {
    struct Case { uint8_t a, b, product; };
    constexpr Case kCases[] = {
        {0x57, 0x83, 0xC1}, {0x57, 0x13, 0xFE}, {0x53, 0xCA, 0x01},
        {0x80, 0x02, 0x1B},   // the shift out of the top bit reduces with 0x1B
        {0x00, 0xFF, 0x00}, {0xFF, 0x01, 0xFF},
    };
    for (const auto& c : kCases) EXPECT_EQ(rf::gf256_mul(c.a, c.b), c.product) << int(c.a) << "*" << int(c.b);
    // The field laws over every pair: commutative, and every non-zero byte times its inverse is 1.
    for (int a = 0; a < 256; ++a) {
        // The loop counter is an int because a uint8_t would wrap from 255 to 0 and the loop would
        // not end.
        const auto x = static_cast<uint8_t>(a);
        if (a != 0) {
            EXPECT_EQ(rf::gf256_mul(x, rf::gf256_inv(x)), 1) << a;
        }
        for (int b = 0; b < 256; ++b) {
            const auto y = static_cast<uint8_t>(b);
            // A plain comparison records something only on a mismatch, rather than evaluating an
            // assertion for each of the 65536 pairs.
            if (rf::gf256_mul(x, y) != rf::gf256_mul(y, x)) ADD_FAILURE() << a << "*" << b;
        }
    }
}

TEST(Numerics, DotFir4AndLeadingDigits) {
    // The four weights differ, so a swapped or shifted tap changes the sum. The full window gives
    // 317 + 2182 + 7233 + 2932 = 12664.
    const int64_t window[] = {1, 2, 3, 4};
    EXPECT_EQ(rf::dot_fir4(window, 0, 4), 317 + 2 * 1091 + 3 * 2411 + 4 * 733);
    // The two numbers are a half-open index range, not a start and a count: 1, 3 takes the
    // elements at 1 and 2.
    EXPECT_EQ(rf::dot_fir4(window, 1, 3), 2 * 1091 + 3 * 2411);
    EXPECT_EQ(rf::dot_fir4(window, 3, 3), 0);
    // A start beyond the end is an empty range and gives 0.
    EXPECT_EQ(rf::dot_fir4(window, 4, 1), 0);
    EXPECT_EQ(rf::dot_fir4(std::span<const int64_t>(window, 2), 0, 4), 317 + 2 * 1091);  // short window

    // The helper appends and keeps what the string already holds. It stops at the first character
    // that is no digit, so the 7 after "abc" is not taken, and the leading zero stays.
    std::string out = "x";
    rf::push_leading_digits(out, "0915abc7");
    EXPECT_EQ(out, "x0915");
    rf::push_leading_digits(out, "");
    rf::push_leading_digits(out, "a1");
    EXPECT_EQ(out, "x0915");
}

// Both edges belong to the band; one hertz outside either edge does not.
TEST(Numerics, E0406BandEdges) {
    EXPECT_FALSE(rf::in_e0406_band(823'999'999));
    EXPECT_TRUE(rf::in_e0406_band(824'000'000));
    EXPECT_TRUE(rf::in_e0406_band(875'000'000));
    EXPECT_TRUE(rf::in_e0406_band(894'000'000));
    EXPECT_FALSE(rf::in_e0406_band(894'000'001));
}

}  // namespace
