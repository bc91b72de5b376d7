// libFuzzer target: any bytes as 16-bit IQ samples through the ring and the 1024-point
// spectrum; every value stays in its range and the peak is the first maximum.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hal/iq_ring.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the ring's capacity; the rest are little-endian I, Q pairs.
    auto ring = hal::iq_ring_new(size_t{data[0]} * 8);
    std::vector<hal::IqPair> samples;
    for (size_t k = 1; k + 4 <= size; k += 4) {
        const auto i = static_cast<int16_t>(data[k] | (data[k + 1] << 8));
        const auto q = static_cast<int16_t>(data[k + 2] | (data[k + 3] << 8));
        samples.push_back(hal::IqPair{i, q});
        hal::iq_ring_push(ring, samples.back());
    }
    const auto snapshot = hal::iq_ring_snapshot(ring);
    const size_t take = std::min({samples.size(), ring.limit, hal::SPECTRUM_FFT_LEN});
    if (snapshot.size() != take ||
        !std::equal(snapshot.begin(), snapshot.end(), samples.end() - static_cast<std::ptrdiff_t>(take)))
        __builtin_trap();

    for (const auto& input : {samples, snapshot}) {
        const hal::SpectrumResult r = hal::spectrum_fft1024_peaks(input);
        if (r.psd.size() != 1024 || r.peak_bin >= 1024) __builtin_trap();
        for (const int32_t v : r.psd)
            if (v < -11500 || v > 0 || v > r.peak_cdb) __builtin_trap();
        if (std::find(r.psd.begin(), r.psd.end(), r.peak_cdb) - r.psd.begin() != r.peak_bin) __builtin_trap();
        for (const uint32_t b : r.peaks)
            if (b < 4 || b > 1019) __builtin_trap();
    }
    return 0;
}
