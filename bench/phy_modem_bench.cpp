/*
 * Times the polar transform by itself and then the modem, polar, fountain and LoRa runs, each as
 * one complete call per iteration. Only the transform prepares its own input here.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "rf/phy/fec.hpp"
#include "rf/phy/phy_modem.hpp"

namespace {

void BM_PolarTransform128(benchmark::State& state) {
    rf::PolarWord w{};
    // Gives a fixed bit pattern: i = 1 gives 37 >> 3 = 4, bit 0; i = 2 gives 74 >> 3 = 9, bit 1.
    for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<uint8_t>((i * 37 >> 3) & 1);
    for (auto _ : state) {
        // Each output is the next input, so successive transforms depend on each other and cannot
        // be hoisted out of the loop.
        w = rf::polar_transform_128(w);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_PolarTransform128);

// Channel synthesis and blind reception of the built-in frame.
void BM_ModemReceiver(benchmark::State& state) {
    // Argument 0 selects QPSK and 1 selects BPSK.
    const auto mod = state.range(0) ? rf::Modulation::Bpsk : rf::Modulation::Qpsk;
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_modem_receiver(mod));
}
BENCHMARK(BM_ModemReceiver)->Arg(0)->Arg(1);

void BM_PolarFlipSearch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_polar_loopback());
}
BENCHMARK(BM_PolarFlipSearch);

void BM_FountainLoopback(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_fountain_loopback());
}
BENCHMARK(BM_FountainLoopback);

void BM_LoraLoopback(benchmark::State& state) {
    const auto sf = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_lora_loopback(sf));
}
BENCHMARK(BM_LoraLoopback)->Arg(6)->Arg(7)->Arg(8);

}  // namespace
