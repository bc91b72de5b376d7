#include <benchmark/benchmark.h>

#include "rf/vna/scpi_script.hpp"

namespace {

// The command list, summary and script of one role. Argument: the role.
void BM_ScpiSequence(benchmark::State& state) {
    const auto role = static_cast<rf::ScpiRole>(state.range(0));
    for (auto _ : state) {
        rf::ScpiSequence s = rf::build_scpi_sequence(role, 915000);
        benchmark::DoNotOptimize(s.script.data());
    }
}
BENCHMARK(BM_ScpiSequence)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
