#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rf/dsp/fft.hpp"
#include "rf/dsp/trig.hpp"

namespace {
namespace fft_test {

// A tone at `bin` of an n-point transform plus uniform noise of +-`noise`, `count` samples.
struct Signal {
    std::vector<int64_t> re;
    std::vector<int64_t> im;
};

Signal make_signal(uint64_t seed, size_t count, int64_t amplitude, int64_t bin, size_t n, int64_t noise) {
    uint64_t state = seed;
    const auto draw = [&state, noise] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int64_t>((state >> 33) % static_cast<uint64_t>(2 * noise + 1)) - noise;
    };
    Signal s;
    for (size_t k = 0; k < count; ++k) {
        const rf::CosSinQ14 cs = rf::sincos_q14(bin * static_cast<int64_t>(k), static_cast<int64_t>(n));
        const int64_t i = std::clamp<int64_t>(((amplitude * cs.cos_q14) >> 14) + draw(), -32768, 32767);
        const int64_t q = std::clamp<int64_t>(((amplitude * cs.sin_q14) >> 14) + draw(), -32768, 32767);
        s.re.push_back(i);
        s.im.push_back(q);
    }
    s.re.resize(n);
    s.im.resize(n);
    return s;
}

// FNV-1a over every output, re then im of each bin, little-endian bytes.
uint64_t fingerprint(const Signal& s) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t k = 0; k < s.re.size(); ++k)
        for (const int64_t x : {s.re[k], s.im[k]})
            for (int b = 0; b < 8; ++b) {
                h ^= (static_cast<uint64_t>(x) >> (8 * b)) & 0xFF;
                h *= 0x100000001b3ULL;
            }
    return h;
}

// Each row is one caller's configuration; the outputs were pinned with that caller's own
// transform before the three were made one.
struct Case {
    std::string_view caller;
    size_t n;
    rf::FftInput input;
    uint64_t seed;
    size_t count;
    int64_t amplitude, bin, noise;
    size_t peak;
    int64_t peak_re, peak_im;
    uint64_t fingerprint;
};
constexpr Case kCases[] = {
    // 256 points, Hann (period 255), zero padded past 200 samples: the IQ analysis.
    {"iq_analysis", 256, {rf::FftWindow::hann, 0}, 1, 200, 12000, 37, 300, 37, 1433406, -3479, 0xd7d2d77acd532f5bULL},
    // 1024 points, Hann (period 1023), a further >> 4, a negative tone: the live spectrum.
    {"iq_ring", 1024, {rf::FftWindow::hann, 4}, 2, 1000, 30000, -211, 300, 813, 954742, -338, 0xd6e7e8ec4bec8c98ULL},
    // 128 points, no window, inputs as given: the modem's chirp bins.
    {"phy_modem",
     128,
     {rf::FftWindow::rectangular, 0},
     3,
     128,
     16384,
     90,
     480,
     90,
     2091972,
     -4722,
     0x6efbdca3a2c837f6ULL},
};

TEST(Fft, MatchesEachCallersFormerTransform) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.caller);
        Signal s = make_signal(c.seed, c.count, c.amplitude, c.bin, c.n, c.noise);
        rf::fft_q14(s.re, s.im, c.input);
        size_t peak = 0;
        for (size_t b = 1; b < c.n; ++b)
            if (s.re[b] * s.re[b] + s.im[b] * s.im[b] > s.re[peak] * s.re[peak] + s.im[peak] * s.im[peak]) peak = b;
        EXPECT_EQ(peak, c.peak);
        EXPECT_EQ(s.re[peak], c.peak_re);
        EXPECT_EQ(s.im[peak], c.peak_im);
        EXPECT_EQ(fingerprint(s), c.fingerprint);
    }
}

TEST(Fft, LeavesUnsupportedLengthsUntouched) {
    struct Length {
        size_t re, im;
    };
    constexpr Length kLengths[] = {{0, 0}, {1, 1}, {3, 3}, {96, 96}, {2048, 2048}, {64, 32}};
    for (const Length& l : kLengths) {
        SCOPED_TRACE(testing::Message() << l.re << "/" << l.im);
        std::vector<int64_t> re(l.re, 7);
        std::vector<int64_t> im(l.im, -7);
        rf::fft_q14(re, im, {rf::FftWindow::hann, 4});
        EXPECT_TRUE(std::all_of(re.begin(), re.end(), [](int64_t v) { return v == 7; }));
        EXPECT_TRUE(std::all_of(im.begin(), im.end(), [](int64_t v) { return v == -7; }));
    }
}

}  // namespace fft_test
}  // namespace
