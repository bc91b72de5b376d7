// One coax TDR/OSL scenario: sweep, correction, 64-tap inverse DFT and fault search.
#include <benchmark/benchmark.h>

#include "rf/vna/tdr.hpp"

namespace {

void BM_TdrOslScenario(benchmark::State& state) {
    const bool osl = state.range(0) != 0;
    for (auto _ : state) {
        auto report = rf::run_tdr_osl_scenario("water_ingress_420cm", 66, osl);
        benchmark::DoNotOptimize(report.fault_cm);
    }
}
BENCHMARK(BM_TdrOslScenario)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
