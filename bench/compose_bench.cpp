/*
 * Times the studio's frame path at two depths: complete composed frames at three sizes and two
 * postures, and the 1440x900 Spectrum scene alone. The second run stops before rasterizing, so
 * setting the two side by side shows how much of a frame goes into the snapshot and panes.
 */
#include <benchmark/benchmark.h>

#include "rf/mission/presets.hpp"
#include "studio/compose.hpp"
#include "studio/layout.hpp"
#include "studio/panes.hpp"

namespace {

// One whole studio frame: snapshot, scene, rasterizer and digest.
// Arguments: width, height, posture.
void BM_ComposeFrame(benchmark::State& state) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const auto posture = static_cast<studio::Posture>(state.range(2));
    uint32_t tick = 0;
    for (auto _ : state) {
        // The tick advances on each pass and starts again from 0 in each run, so frames are
        // composed for successive ticks.
        auto frame = studio::compose_frame(width, height, posture, std::nullopt, tick++);
        benchmark::DoNotOptimize(frame.digest);
    }
}
BENCHMARK(BM_ComposeFrame)
    ->Args({1440, 900, 0})
    ->Args({1440, 900, 1})
    ->Args({1280, 800, 0})
    ->Args({640, 480, 0})
    ->Unit(benchmark::kMillisecond);

// The scene building alone (snapshot and pane contents), without rasterizing.
void BM_BuildSpectrumScene(benchmark::State& state) {
    const studio::FrameSize size{1440, 900};
    const auto layout = studio::studio_layout(size);
    for (auto _ : state) {
        // The snapshot and a fresh scene belong to the timed work, while the layout is computed
        // once outside it.
        const auto snapshot = rf::run_mission_preset(145);
        studio::SdfScene scene;
        studio::build_posture_panes(scene, studio::Posture::Spectrum, layout.panes, std::nullopt, size, snapshot);
        benchmark::DoNotOptimize(scene.glyphs.data());
    }
}
BENCHMARK(BM_BuildSpectrumScene)->Unit(benchmark::kMicrosecond);

}  // namespace
