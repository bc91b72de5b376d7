// The circular-array scan: 36 directions over 3 to 8 elements.
#include <benchmark/benchmark.h>

#include "rf/sensing/doa_radar.hpp"

namespace {

// Argument: element count.
void BM_DoaRadarScan(benchmark::State& state) {
    const auto elements = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_doa_radar(130, elements, -45).estimate_deg);
}
BENCHMARK(BM_DoaRadarScan)->Arg(3)->Arg(5)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
