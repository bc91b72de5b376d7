#include <benchmark/benchmark.h>

#include "rf/vna/touchstone.hpp"

namespace {

// The whole match-s2p computation on the built-in 2-port sweep.
void BM_MatchBuiltinS2p(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::match_touchstone_s2p(rf::BUILTIN_S2P_SWEEP, 915'000));
}
BENCHMARK(BM_MatchBuiltinS2p);

void BM_ReadS2pRows(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::read_touchstone_s2p_rows(rf::BUILTIN_S2P_SWEEP));
}
BENCHMARK(BM_ReadS2pRows);

void BM_SpiceNetlist(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rf::write_spice_match_netlist("# KHZ S RI R 50\n915000 0.019 0.184\n", 915'000));
}
BENCHMARK(BM_SpiceNetlist);

}  // namespace
