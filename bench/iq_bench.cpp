// IQ captures on one core: analysis and every demodulator mode over a full-size
// 16,384-sample CU8 capture (goals: analysis within 0.3 ms, each demodulation within 1 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "rf/dsp/trig.hpp"
#include "rf/iq/audio_demod.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "rf/iq/iq_capture.hpp"

namespace {

// A full-size CU8 capture: a tone at +Fs/16 with a slow amplitude ripple.
std::vector<uint8_t> full_capture() {
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * rf::MAX_IQ_SAMPLES);
    for (int64_t k = 0; k < static_cast<int64_t>(rf::MAX_IQ_SAMPLES); ++k) {
        const rf::CosSinQ14 carrier = rf::sincos_q14(k, 16);
        // The amplitude swings between about 50 and 110 over 400 samples. Around the midpoint of
        // 127 the bytes then stay within about 17 to 237, so the cast to uint8_t does not wrap.
        const int64_t amplitude = 80 + ((rf::sincos_q14(k, 400).sin_q14 * 30) >> 14);
        bytes.push_back(static_cast<uint8_t>(127 + ((amplitude * carrier.cos_q14) >> 14)));
        bytes.push_back(static_cast<uint8_t>(127 + ((amplitude * carrier.sin_q14) >> 14)));
    }
    return bytes;
}

void BM_DecodeIqCapture(benchmark::State& state) {
    const std::vector<uint8_t> capture = full_capture();
    for (auto _ : state) benchmark::DoNotOptimize(rf::decode_iq_capture(capture, "cu8"));
}
BENCHMARK(BM_DecodeIqCapture)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeIqBuffer(benchmark::State& state) {
    const std::vector<uint8_t> capture = full_capture();
    // One argument drives both trailing flags, so the two runs time them both off and both on, not
    // one at a time.
    const bool dc_block = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rf::analyze_iq_buffer(capture, "cu8", 1'024'000, 915'000'000, dc_block, dc_block));
}
BENCHMARK(BM_AnalyzeIqBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The position in this list is the benchmark argument. DenseRange(0, 6) below must cover exactly
// these seven entries: a larger index would read past the array, and a mode added here is not
// timed until the range grows.
constexpr std::string_view kModes[] = {"nbfm", "wbfm", "am", "usb", "lsb", "cw", "afsk1200"};

void BM_RunAudioDemod(benchmark::State& state) {
    const std::vector<uint8_t> capture = full_capture();
    const std::string_view mode = kModes[static_cast<size_t>(state.range(0))];
    // The argument is only an index, so the label puts the mode's name in the results.
    state.SetLabel(std::string(mode));
    for (auto _ : state) benchmark::DoNotOptimize(rf::run_audio_demod(capture, "cu8", mode, 32000));
}
BENCHMARK(BM_RunAudioDemod)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

// Needs no capture: each pass synthesizes the burst from its parameters.
void BM_SynthesizeTxBurst(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rf::synthesize_tx_burst("gfsk", "", "cu8", 915'000'000));
}
BENCHMARK(BM_SynthesizeTxBurst)->Unit(benchmark::kMicrosecond);

}  // namespace
