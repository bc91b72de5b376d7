/*
 * Times the stages that turn a studio scene into a PNG at 1440x900: rasterizing, PNG encoding, and
 * the deflate step under several compressors. Scenes are built outside the timed loops, and the
 * encoding and deflate runs share the same Spectrum frame, so their figures can be compared. An
 * empty scene and one with four plain cards separate the rasterizer's fixed cost from the cost of
 * content.
 */
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "rf/mission/presets.hpp"
#include "studio/layout.hpp"
#include "studio/panes.hpp"
#include "studio/png.hpp"
#include "studio/rasterize.hpp"

namespace {

using namespace studio;

// The fastest repetition: on a shared machine the minimum is the steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The panes of a posture as the studio composes them at 1440x900, with the header bar.
SdfScene studio_scene(Posture posture, std::optional<uint32_t> focus) {
    const FrameSize size{1440, 900};
    const StudioLayout layout = studio_layout(size);
    SdfScene scene;
    // The header spans the frame with a 12-pixel margin on both sides: 12 + 1416 + 12 = 1440.
    push_rect(scene, {.x = 12,
                      .y = 12,
                      .w = 1416,
                      .h = 46,
                      .radius = 10,
                      .fill = pack_rgba(13, 20, 36, 245),
                      .border = pack_rgba(41, 61, 95, 255),
                      .border_width = 1.2f});
    push_bitmap_text(scene, 28, 30, pack_rgba(34, 211, 238, 255),
                     "ZORVIKMESA RUZA \u00B7 PURE-NATIVE RF/SDR/VNA STUDIO \u00B7 ZERO WEBVIEW \u00B7 BIT-EXACT");
    // The fixed preset level keeps the scene's data the same from run to run.
    build_posture_panes(scene, posture, layout.panes, focus, size, rf::run_mission_preset(145));
    return scene;
}

// Arguments: posture, focused pane (-1 for none).
void BM_RasterizeStudioFrame1440x900(benchmark::State& state) {
    // Benchmark arguments are signed integers, so -1 stands for no focus; pane 0 is a valid focus
    // and has its own run.
    const auto focus = state.range(1) < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(state.range(1)));
    const SdfScene scene = studio_scene(static_cast<Posture>(state.range(0)), focus);
    RasterWorkspace ws;
    std::vector<uint8_t> rgba(1440 * 900 * 4);
    rasterize_scene_into(scene, 1440, 900, ws, rgba);  // first use sizes the buffers
    for (auto _ : state) {
        rasterize_scene_into(scene, 1440, 900, ws, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
// Google Benchmark computes the min statistic only when a run has more than one repetition.
BENCHMARK(BM_RasterizeStudioFrame1440x900)
    ->Args({0, -1})
    ->Args({0, 0})
    ->Args({1, -1})
    ->Args({2, -1})
    ->Args({3, -1})
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

void BM_EncodePngStudioFrame1440x900(benchmark::State& state) {
    const auto rgba = rasterize_scene(studio_scene(Posture::Spectrum, std::nullopt), 1440, 900);
    PngWorkspace ws;
    size_t bytes = encode_png_rgba(1440, 900, rgba, ws).value().size();  // first use sizes the buffers
    for (auto _ : state) {
        const PngEncoding png = encode_png_rgba(1440, 900, rgba, ws);
        bytes = png.value().size();
        benchmark::DoNotOptimize(png.value().data());
    }
    // Reports the encoded size beside the time, since a faster encoder may simply compress less.
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePngStudioFrame1440x900)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);

// The candidates for the PNG's deflate, on the Sub-filtered rows of the same frame:
// libdeflate at levels 1 to 3 (arg), zlib's level 1 (arg 0).
void BM_DeflateFilteredFrame(benchmark::State& state) {
    const auto rgba = rasterize_scene(studio_scene(Posture::Spectrum, std::nullopt), 1440, 900);
    const size_t row = 1440 * 4;
    // Each row is one filter byte followed by 5760 pixel bytes, so the buffer holds 5761 * 900 =
    // 5,184,900 bytes.
    std::vector<uint8_t> rows((row + 1) * 900);
    for (size_t y = 0; y < 900; ++y) {
        // Filter type 1 is PNG's Sub filter.
        rows[y * (row + 1)] = 1;
        for (size_t i = 0; i < row; ++i) {
            // Subtracts the same channel of the pixel to the left, four bytes back; the first
            // pixel has no left neighbour and subtracts 0. The cast keeps the difference modulo
            // 256, so 10 - 20 is stored as 246.
            rows[y * (row + 1) + 1 + i] = uint8_t(rgba[y * row + i] - (i >= 4 ? rgba[y * row + i - 4] : 0));
        }
    }
    // The extra 1 percent plus 1 KiB leaves room for data that does not shrink. Without enough
    // room libdeflate returns 0 and compress2 returns an error.
    std::vector<uint8_t> out(rows.size() + rows.size() / 100 + 1024);
    const int level = int(state.range(0));
    // A null compressor selects the zlib path in the loop. Allocating here keeps libdeflate's
    // setup out of the timing, while compress2 sets up its own state on each call.
    libdeflate_compressor* c = level > 0 ? libdeflate_alloc_compressor(level) : nullptr;
    size_t n = 0;
    for (auto _ : state) {
        if (c) {
            n = libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size());
        } else {
            // compress2 reads len as the buffer's capacity and overwrites it with the compressed
            // size, so it must be reset on every pass.
            uLongf len = out.size();
            compress2(out.data(), &len, rows.data(), rows.size(), 1);
            n = len;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (c) libdeflate_free_compressor(c);
    // The size lets the levels be weighed by output as well as by speed.
    state.counters["zlib_bytes"] = double(n);
}
BENCHMARK(BM_DeflateFilteredFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace
namespace {
// With nothing to draw, this is the floor that the other rasterizing runs can be measured against.
// The buffers are not warmed up first, so the first pass also pays for sizing them.
void BM_RasterizeEmpty1440x900(benchmark::State& state) {
    const studio::SdfScene scene;
    studio::RasterWorkspace ws;
    std::vector<uint8_t> rgba(1440 * 900 * 4);
    for (auto _ : state) {
        studio::rasterize_scene_into(scene, 1440, 900, ws, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_RasterizeEmpty1440x900)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);
// Four bordered, rounded cards without text in a two by two grid with 12-pixel gaps: 12 + 758 + 12
// = 782 across and 70 + 419 + 12 = 501 down. The time above the empty scene is what these shapes
// cost.
void BM_RasterizeCards1440x900(benchmark::State& state) {
    studio::SdfScene scene;
    for (auto [x, y, w, h] :
         {std::array<float, 4>{12, 70, 758, 419}, {782, 70, 646, 419}, {12, 501, 758, 387}, {782, 501, 646, 387}})
        studio::push_rect(scene, {.x = x,
                                  .y = y,
                                  .w = w,
                                  .h = h,
                                  .radius = 10,
                                  .fill = studio::pack_rgba(11, 17, 30, 240),
                                  .border = studio::pack_rgba(34, 51, 79, 255),
                                  .border_width = 1.2f});
    studio::RasterWorkspace ws;
    std::vector<uint8_t> rgba(1440 * 900 * 4);
    for (auto _ : state) {
        studio::rasterize_scene_into(scene, 1440, 900, ws, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_RasterizeCards1440x900)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);
}  // namespace
