// The min-sum decoder at SNRs that stop after 1 and 3 iterations, and the ternary
// autocorrelation.
#include <benchmark/benchmark.h>

#include "rf/frontier/frontier.hpp"

namespace {

// Argument: SNR in tenths of a dB.
void BM_LdpcMinSum(benchmark::State& state) {
    const auto snr_x10 = static_cast<int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_ldpc_minsum(snr_x10).iterations);
}
BENCHMARK(BM_LdpcMinSum)->Arg(30)->Arg(90)->Unit(benchmark::kNanosecond);

void BM_BalancedTernary(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::correlate_balanced_ternary().psl_db_x10);
}
BENCHMARK(BM_BalancedTernary)->Unit(benchmark::kNanosecond);

}  // namespace
