// The custody bundle: building it with its two block CRCs, and the receiver's check.
#include <benchmark/benchmark.h>

#include "rf/formats/bpv7_bundle.hpp"

namespace {

void BM_BuildCustodyBundle(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::build_custody_bundle().bytes.data());
}
BENCHMARK(BM_BuildCustodyBundle)->Unit(benchmark::kMicrosecond);

void BM_CheckCustodyBundle(benchmark::State& state) {
    const rf::Bpv7Bundle bundle = rf::build_custody_bundle();
    for (auto _ : state)
        benchmark::DoNotOptimize(rf::check_custody_bundle(bundle.bytes, bundle.primary, bundle.payload));
}
BENCHMARK(BM_CheckCustodyBundle)->Unit(benchmark::kMicrosecond);

}  // namespace
