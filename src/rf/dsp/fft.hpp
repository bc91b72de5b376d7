// The one fixed-point radix-2 FFT: the IQ analysis, the live spectrum and the modem share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rf {

inline constexpr size_t FFT_MAX_LEN = 1024;

enum class FftWindow : uint8_t {
    rectangular,  // inputs used as given
    hann,         // Q14 Hann window of period n - 1: (16384 - cos(2 pi i / (n - 1))) / 2
};

// How the inputs are conditioned before the transform. Each input x becomes
// (x * w[i]) >> (14 + extra_shift) under the Hann window, x >> extra_shift under the
// rectangular one.
struct FftInput {
    FftWindow window = FftWindow::rectangular;
    unsigned extra_shift = 0;
};

// In-place decimation-in-time transform of re/im, both of one power-of-two length n in
// 2..FFT_MAX_LEN: the inputs are conditioned, put in bit-reversed order, then run through
// unscaled butterflies with Q14 twiddles sincos_q14(-k, stage size), each product shifted
// right by 14. The 64-bit values have room for 16-bit inputs at every supported size.
// Arrays of any other length, or of two lengths, are left untouched.
void fft_q14(std::span<int64_t> re, std::span<int64_t> im, FftInput input);

// The lengths fft_q14 transforms.
constexpr bool fft_length_ok(size_t n) { return n >= 2 && n <= FFT_MAX_LEN && (n & (n - 1)) == 0; }

}  // namespace rf
