#include <benchmark/benchmark.h>

#include "rf/planning/link_budget.hpp"

namespace {

// One hop's budget and its summary line; with argument 1 also the corridor document.
void BM_LinkBudget(benchmark::State& state) {
    const bool document = state.range(0) != 0;
    uint32_t distance = 50;
    for (auto _ : state) {
        const rf::LinkBudget b = rf::compute_link_budget(rf::LINK_PROFILES[1], distance, 80);
        distance = distance >= 200000 ? 50 : distance + 997;
        std::string line = rf::link_budget_summary(b);
        benchmark::DoNotOptimize(line.data());
        if (document) {
            std::string doc = rf::corridor_document(b);
            benchmark::DoNotOptimize(doc.data());
        }
    }
}
BENCHMARK(BM_LinkBudget)->Arg(0)->Arg(1);

}  // namespace
