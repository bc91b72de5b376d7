#include <benchmark/benchmark.h>

#include "rf/mission/presets.hpp"
#include "rf/vna/touchstone.hpp"

namespace {

// The studio recomputes the snapshot for every frame, cycling through its five levels.
void BM_RunMissionPreset(benchmark::State& state) {
    uint32_t tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rf::run_mission_preset(145 + 5 * (tick % 5)));
        ++tick;
    }
}
BENCHMARK(BM_RunMissionPreset);

void BM_AnalyzeBuiltinSweep(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::analyze_touchstone_s1p(rf::BUILTIN_S1P_SWEEP, 915'000));
}
BENCHMARK(BM_AnalyzeBuiltinSweep);

}  // namespace
