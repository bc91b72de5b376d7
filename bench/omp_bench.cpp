/*
 * Times rf::run_omp_sparse for arguments 16 and 48, one complete run per iteration.
 */
#include <benchmark/benchmark.h>

#include "rf/engines/omp.hpp"

namespace {

void BM_OmpSparse(benchmark::State& state) {
    const auto m = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_omp_sparse(m));
}
BENCHMARK(BM_OmpSparse)->Arg(16)->Arg(48);

}  // namespace
