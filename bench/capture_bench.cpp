// The capture walk and dissection of the built-in PCAPNG sample, and the sample writer.
#include <benchmark/benchmark.h>

#include "rf/dissect/capture.hpp"
#include "rf/dissect/pcapng_sample.hpp"

namespace {

void BM_WriteDemoPcapng(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = rf::write_demo_pcapng();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_WriteDemoPcapng);

void BM_DissectDemoCapture(benchmark::State& state) {
    const auto capture = rf::write_demo_pcapng();
    for (auto _ : state) {
        auto result = rf::dissect_capture(capture);
        benchmark::DoNotOptimize(result.energy_uj);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture.size()));
}
BENCHMARK(BM_DissectDemoCapture);

}  // namespace
