#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hal/iq_ring.hpp"
#include "rf/dsp/trig.hpp"

namespace {

// The newest 1024 samples of a tone through the spectrum and peak search.
void BM_SpectrumFft1024Peaks(benchmark::State& state) {
    std::vector<hal::IqPair> samples;
    for (int64_t k = 0; k < 1024; ++k) {
        const auto w = rf::sincos_q14(k * 96, 1024);
        samples.push_back(hal::IqPair{static_cast<int16_t>((2000 * w.cos_q14) >> 14),
                                      static_cast<int16_t>((2000 * w.sin_q14) >> 14)});
    }
    for (auto _ : state) {
        const auto r = hal::spectrum_fft1024_peaks(samples);
        benchmark::DoNotOptimize(r.peak_bin);
    }
}
BENCHMARK(BM_SpectrumFft1024Peaks)->Unit(benchmark::kMicrosecond);

// One push into a full ring: the oldest sample is dropped.
void BM_IqRingPush(benchmark::State& state) {
    auto ring = hal::iq_ring_new(4096);
    int16_t v = 0;
    for (auto _ : state) {
        hal::iq_ring_push(ring, hal::IqPair{v, static_cast<int16_t>(-v)});
        ++v;
        benchmark::DoNotOptimize(ring.head);
    }
}
BENCHMARK(BM_IqRingPush);

}  // namespace
