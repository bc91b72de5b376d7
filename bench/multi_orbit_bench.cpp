#include <benchmark/benchmark.h>

#include "rf/engines/multi_orbit.hpp"

namespace {

// One report: 19 slant-link evaluations and a (7,4) erasure encode and decode.
void BM_MultiOrbit(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_multi_orbit("meo_geo_rain", 25, 256, 48, 35, 3));
}
BENCHMARK(BM_MultiOrbit);

}  // namespace
