// Frame dissection over the 18 built-in sample frames: frames per second as bytes and
// as the hex text the dissect command passes.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/hex.hpp"
#include "rf/dissect/dissect.hpp"
#include "rf/dissect/samples.hpp"

namespace {

std::vector<std::vector<uint8_t>> sample_frames() {
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& sample : rf::dissect::DISSECT_PROTOCOL_IDS)
        frames.push_back(base::hex_text_to_bytes_lenient(sample.hex));
    return frames;
}

void BM_DissectSampleFrames(benchmark::State& state) {
    const auto frames = sample_frames();
    for (auto _ : state) {
        for (const auto& frame : frames) benchmark::DoNotOptimize(rf::dissect::dissect_frame(frame));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames.size()));
    state.SetLabel("items = frames");
}
BENCHMARK(BM_DissectSampleFrames);

void BM_DissectSampleHexText(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& sample : rf::dissect::DISSECT_PROTOCOL_IDS)
            benchmark::DoNotOptimize(rf::dissect::dissect_hex_text(sample.hex));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(rf::dissect::DISSECT_PROTOCOL_IDS)));
    state.SetLabel("items = frames");
}
BENCHMARK(BM_DissectSampleHexText);

// A 64 KiB frame that no family claims: the longest path (every test, the 03 F0 scan).
void BM_DissectUnclaimed64KiB(benchmark::State& state) {
    const std::vector<uint8_t> frame(64 * 1024, 0x00);
    for (auto _ : state) benchmark::DoNotOptimize(rf::dissect::dissect_frame(frame));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_DissectUnclaimed64KiB);

}  // namespace
