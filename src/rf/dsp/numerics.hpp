// Fixed-point numerics shared by every computation: integer only, bit-identical everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rf {

struct CosSinMilli {
    int32_t cos_milli;
    int32_t sin_milli;
    bool operator==(const CosSinMilli&) const = default;
};

struct CosSinQ14 {
    int64_t cos_q14;
    int64_t sin_q14;
    bool operator==(const CosSinQ14&) const = default;
};

constexpr std::array<int64_t, 4> FIR4_TAPS = {317, 1091, 2411, 733};

// The protected band: 824 MHz to 894 MHz, both ends included.
constexpr bool in_e0406_band(uint64_t f_hz) { return f_hz >= 824'000'000 && f_hz <= 894'000'000; }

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

// Bhaskara cosine * 1000 of 0..3599 deci-degrees.
int32_t cos_decideg_milli(int32_t b_decideg);

// Cosine and sine * 1000 of any angle in deci-degrees.
CosSinMilli sincos_decideg(int32_t a_decideg);

// Cosine and sine in Q14 of the fraction a/b of a full turn; b = 0 gives (16384, 0).
CosSinQ14 sincos_q14(int64_t a, int64_t b);

// Power ratio * 1000 of a level in tenths of a dB; saturates, never 0.
uint64_t db_x10_to_linear_x1000(uint32_t a_db_x10);

// Trimmed decimal with an optional sign, times 1000; at most three fraction digits are
// read, the rest ignored. Values whose product leaves the signed 64-bit range fail.
std::optional<int64_t> parse_decimal_milli(std::string_view text);

// Frequency text with an optional Hz/kHz/MHz/GHz unit ("433.92 MHz", "(2.4GHz),").
std::optional<uint64_t> parse_frequency_hz(std::string_view text);

// Value*1000 as text with two truncated decimals ("-0.50").
std::string format_milli_2dp(int64_t v_milli);

// Product in GF(2^8) modulo 0x11B: shift-and-add over the bits of b, least significant
// first, doubling a (and reducing with 0x1B when its top bit carries out) after each bit.
uint8_t gf256_mul(uint8_t a, uint8_t b);

// Multiplicative inverse in GF(2^8) modulo 0x11B; 0 gives 0.
uint8_t gf256_inv(uint8_t a);

// Dot product of window[start..end) with FIR4_TAPS (end is capped at 4 and the window size).
int64_t dot_fir4(std::span<const int64_t> window, size_t start, size_t end);

// Appends the leading ASCII digits of chars to out.
void push_leading_digits(std::string& out, std::string_view chars);

}  // namespace rf
