#include <benchmark/benchmark.h>

#include "rf/planning/antenna.hpp"

namespace {

// Geometry, summary line and NEC-2 deck of one antenna. Argument: element count.
void BM_AntennaDeck(benchmark::State& state) {
    const auto elements = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        const rf::AntennaDesign d = rf::design_antenna(rf::AntennaKind::YagiUda, 915000, elements);
        std::string deck = rf::antenna_nec_deck(d);
        std::string line = rf::antenna_summary(d);
        benchmark::DoNotOptimize(deck.data());
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_AntennaDeck)->Arg(3)->Arg(12);

}  // namespace
