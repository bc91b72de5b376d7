/*
 * Times rf::log10_ratio_cdb against 1000, stepping the numerator with a wrapping 64-bit
 * congruential generator so inputs vary widely.
 */
#include <benchmark/benchmark.h>

#include "rf/dsp/fixed_point.hpp"

namespace {

void BM_Log10RatioCdb(benchmark::State& state) {
    uint64_t a = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rf::log10_ratio_cdb(a, 1000));
        a = a * 6364136223846793005ull + 1442695040888963407ull;
    }
}
BENCHMARK(BM_Log10RatioCdb);

}  // namespace
