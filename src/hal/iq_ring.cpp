#include "hal/iq_ring.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "rf/dsp/fft.hpp"
#include "rf/dsp/fixed_point.hpp"

namespace hal {
namespace {

constexpr size_t kN = SPECTRUM_FFT_LEN;
constexpr int32_t kFloorCdb = -11500;
constexpr uint64_t kReferencePower = uint64_t{1} << 38;
constexpr int32_t kPeakMarginCdb = 1200;  // 12.00 dB above the reference cells
constexpr size_t kEdge = 4;               // reference cells reach 4 bins to each side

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
    static_assert(rf::fft_length_ok(kN));
    std::array<int64_t, kN> re{};
    std::array<int64_t, kN> im{};
    const size_t count = std::min(samples.size(), kN);
    for (size_t i = 0; i < count; ++i) {
        re[i] = samples[i].i;
        im[i] = samples[i].q;
    }
    // Hann window (period 1023); 14 fraction bits of the window and a further factor of 16 go.
    rf::fft_q14(re, im, {rf::FftWindow::hann, 4});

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
