#include "rf/dsp/fft.hpp"

#include <array>
#include <utility>

#include "rf/dsp/trig.hpp"

namespace rf {
namespace {

// The Hann windows of every power-of-two length, stored back to back (length n starts at
// n - 2), and the twiddles of the largest stage. A stage of size c uses every
// (FFT_MAX_LEN / c)-th twiddle of the largest one: sincos_q14(-k, c) and
// sincos_q14(-k * FFT_MAX_LEN / c, FFT_MAX_LEN) truncate the same fraction of a turn.
struct FftTables {
    std::array<int64_t, 2 * FFT_MAX_LEN - 2> windows{};
    std::array<int64_t, FFT_MAX_LEN / 2> twiddle_cos{};
    std::array<int64_t, FFT_MAX_LEN / 2> twiddle_sin{};
};

const FftTables& fft_tables() {
    static const FftTables tables = [] {
        FftTables t;
        for (size_t n = 2; n <= FFT_MAX_LEN; n *= 2)
            for (size_t i = 0; i < n; ++i)
                t.windows[n - 2 + i] = (16384 -
                                        sincos_q14(static_cast<int64_t>(i), static_cast<int64_t>(n - 1)).cos_q14) /
                                       2;
        for (size_t k = 0; k < FFT_MAX_LEN / 2; ++k) {
            const CosSinQ14 w = sincos_q14(-static_cast<int64_t>(k), static_cast<int64_t>(FFT_MAX_LEN));
            t.twiddle_cos[k] = w.cos_q14;
            t.twiddle_sin[k] = w.sin_q14;
        }
        return t;
    }();
    return tables;
}

}  // namespace

void fft_q14(std::span<int64_t> re, std::span<int64_t> im, FftInput input) {
    const size_t n = re.size();
    if (im.size() != n || !fft_length_ok(n)) return;
    const FftTables& t = fft_tables();

    if (input.window == FftWindow::hann) {
        const int64_t* w = t.windows.data() + (n - 2);
        const unsigned shift = 14 + input.extra_shift;
        for (size_t i = 0; i < n; ++i) {
            re[i] = (re[i] * w[i]) >> shift;
            im[i] = (im[i] * w[i]) >> shift;
        }
    } else if (input.extra_shift != 0) {
        for (size_t i = 0; i < n; ++i) {
            re[i] >>= input.extra_shift;
            im[i] >>= input.extra_shift;
        }
    }

    // Bit-reversal permutation: j walks the mirrored counter of i.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    for (size_t c = 2; c <= n; c *= 2) {
        const size_t half = c / 2;
        const size_t stride = FFT_MAX_LEN / c;
        for (size_t g = 0; g < n; g += c) {
            for (size_t k = 0; k < half; ++k) {
                const int64_t wc = t.twiddle_cos[k * stride];
                const int64_t ws = t.twiddle_sin[k * stride];
                const size_t top = g + k;
                const size_t bottom = top + half;
                const int64_t u = (re[bottom] * wc - im[bottom] * ws) >> 14;
                const int64_t v = (re[bottom] * ws + im[bottom] * wc) >> 14;
                re[bottom] = re[top] - u;
                im[bottom] = im[top] - v;
                re[top] += u;
                im[top] += v;
            }
        }
    }
}

}  // namespace rf
