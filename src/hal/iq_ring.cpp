#include "hal/iq_ring.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "rf/dsp/numerics.hpp"

namespace hal {
namespace {

constexpr size_t kN = SPECTRUM_FFT_LEN;
constexpr int32_t kFloorCdb = -11500;
constexpr uint64_t kReferencePower = uint64_t{1} << 38;
constexpr int32_t kPeakMarginCdb = 1200;  // 12.00 dB above the reference cells
constexpr size_t kEdge = 4;                // reference cells reach 4 bins to each side

// Everything the transform needs that does not depend on the samples, computed once:
// the Hann window (period 1023), the bit-reversal swaps and the twiddles of the largest
// stage. A stage of size c uses every (1024 / c)-th twiddle of the largest one, since
// sincos_q14(-k, c) and sincos_q14(-k * 1024 / c, 1024) name the same fraction of a turn.
struct FftTables {
    std::array<int64_t, kN> window{};
    std::array<uint16_t, kN> reversed{};
    std::array<int64_t, kN / 2> twiddle_cos{};
    std::array<int64_t, kN / 2> twiddle_sin{};
};

FftTables make_tables() {
    FftTables t;
    for (size_t i = 0; i < kN; ++i) t.window[i] = (16384 - rf::sincos_q14(static_cast<int64_t>(i), 1023).cos_q14) >> 1;
    // The mirrored counter: j holds the 10-bit reversal of i. It is advanced only while
    // another index follows; past the last one the walk would not come to an end.
    size_t j = 0;
    for (size_t i = 0; i < kN; ++i) {
        t.reversed[i] = static_cast<uint16_t>(j);
        if (i + 1 == kN) break;
        size_t m = kN / 2;
        while (m > 0 && j >= m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    for (size_t k = 0; k < kN / 2; ++k) {
        const rf::CosSinQ14 w = rf::sincos_q14(-static_cast<int64_t>(k), static_cast<int64_t>(kN));
        t.twiddle_cos[k] = w.cos_q14;
        t.twiddle_sin[k] = w.sin_q14;
    }
    return t;
}

const FftTables& fft_tables() {
    static const FftTables tables = make_tables();
    return tables;
}

}  // namespace

IqRing iq_ring_new(size_t capacity) {
    const size_t n = std::max<size_t>(capacity, 1);
    IqRing ring;
    ring.storage.resize(n);
    ring.limit = n;
    return ring;
}

std::vector<IqPair> iq_ring_snapshot(const IqRing& ring) {
    const size_t take = std::min(ring.length, kN);
    const size_t capacity = ring.storage.size();
    std::vector<IqPair> out;
    out.reserve(take);
    size_t slot = (ring.head + (ring.length - take)) % capacity;
    for (size_t k = 0; k < take; ++k) {
        out.push_back(ring.storage[slot]);
        slot = slot + 1 == capacity ? 0 : slot + 1;
    }
    return out;
}

SpectrumResult spectrum_fft1024_peaks(std::span<const IqPair> samples) {
    const FftTables& t = fft_tables();
    std::array<int64_t, kN> re{};
    std::array<int64_t, kN> im{};

    // Window and scale: 14 fraction bits of the window and a further factor of 16 go.
    const size_t count = std::min(samples.size(), kN);
    for (size_t i = 0; i < count; ++i) {
        re[i] = (int64_t{samples[i].i} * t.window[i]) >> 18;
        im[i] = (int64_t{samples[i].q} * t.window[i]) >> 18;
    }

    for (size_t i = 0; i < kN; ++i) {
        const size_t j = t.reversed[i];
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    // Radix-2 decimation in time, no scaling between stages: 64-bit values have room.
    for (size_t c = 2; c <= kN; c *= 2) {
        const size_t half = c / 2;
        const size_t stride = kN / c;
        for (size_t g = 0; g < kN; g += c) {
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

    SpectrumResult result;
    result.psd.resize(kN);
    int32_t best = std::numeric_limits<int32_t>::min();
    for (size_t j = 0; j < kN; ++j) {
        const size_t d = j ^ (kN / 2);
        int64_t p = re[d] * re[d] + im[d] * im[d];
        if (p == 0) p = 1;
        // A power below 64 is under 2^-32 of the reference: the -6000 marker stays.
        const int32_t cdb = std::clamp(rf::log10_ratio_cdb(static_cast<uint64_t>(p), kReferencePower), kFloorCdb, 0);
        result.psd[j] = cdb;
        if (cdb > best) {  // strictly larger: the first bin of the maximum wins
            best = cdb;
            result.peak_bin = static_cast<uint32_t>(j);
        }
    }
    result.peak_cdb = best;

    std::array<int32_t, kN> sorted;
    std::copy(result.psd.begin(), result.psd.end(), sorted.begin());
    std::nth_element(sorted.begin(), sorted.begin() + kN / 2, sorted.end());
    result.median_cdb = sorted[kN / 2];

    const auto& psd = result.psd;
    for (size_t b = kEdge; b < kN - kEdge; ++b) {
        const int64_t sum = int64_t{psd[b - 4]} + psd[b - 3] + psd[b - 2] + psd[b + 2] + psd[b + 3] + psd[b + 4];
        const int64_t mean = sum / 6;  // truncates toward zero
        if (psd[b] > mean + kPeakMarginCdb) result.peaks.push_back(static_cast<uint32_t>(b));
    }
    return result;
}

}  // namespace hal
