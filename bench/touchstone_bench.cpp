#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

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

// 16 MiB of the built-in sweep's rows through the matcher in 1 MiB pieces, as match-s2p
// feeds a file: the bytes per second that the whole-process goal rests on.
void BM_MatchS2pRowsInPieces(benchmark::State& state) {
    const std::string_view sweep = rf::BUILTIN_S2P_SWEEP;
    const std::string_view rows = sweep.substr(sweep.find("880.0"));
    std::string text(sweep.substr(0, sweep.find("880.0")));
    while (text.size() < (size_t{16} << 20)) text += rows;
    constexpr size_t kPiece = size_t{1} << 20;
    for (auto _ : state) {
        rf::S2pMatcher matcher(915'000);
        for (size_t at = 0; at < text.size(); at += kPiece)
            matcher.feed(std::string_view(text).substr(at, std::min(kPiece, text.size() - at)));
        benchmark::DoNotOptimize(matcher.finish());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MatchS2pRowsInPieces);

}  // namespace
