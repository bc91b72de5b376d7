// The frontier-PHY scenario engines at the inputs the commands use: one report per iteration.
#include <benchmark/benchmark.h>

#include "rf/engines/fhss.hpp"
#include "rf/engines/isac.hpp"
#include "rf/engines/ntn_sib19.hpp"
#include "rf/engines/orbgrand.hpp"
#include "rf/engines/otfs.hpp"
#include "rf/engines/stbc.hpp"

namespace {

void BM_OtfsDd(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_otfs_dd(36000).grid.data());
}
BENCHMARK(BM_OtfsDd)->Unit(benchmark::kMicrosecond);

// Argument: flip count (2 makes the decoder walk all singles before a pair).
void BM_OrbgrandPpv(benchmark::State& state) {
    const auto flips = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_orbgrand_ppv(68, flips).queries);
}
BENCHMARK(BM_OrbgrandPpv)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// 64 coarse and 25 refinement correlations over the 256-element grid dominate.
void BM_Isac6g(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_isac_6g(420).est_range_dm);
}
BENCHMARK(BM_Isac6g)->Unit(benchmark::kMicrosecond);

void BM_NtnSib19(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_ntn_sib19(550).slant_range_km);
}
BENCHMARK(BM_NtnSib19)->Unit(benchmark::kMicrosecond);

void BM_FhssAlamouti(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_fhss_alamouti(128).unique_channels);
}
BENCHMARK(BM_FhssAlamouti)->Unit(benchmark::kMicrosecond);

void BM_AlamoutiStbc(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_alamouti_stbc().ok);
}
BENCHMARK(BM_AlamoutiStbc)->Unit(benchmark::kMicrosecond);

}  // namespace
