/*
 * Times COBS encoding and chunked stream decoding over the same generated frames. Both benchmarks
 * build their input before the timed loop, from a generator with a fixed seed, so runs are
 * comparable. Encoding throughput counts raw frame bytes and decoding throughput counts encoded
 * bytes, so the two rates have slightly different bases.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hal/ledger.hpp"
#include "rf/formats/cobs.hpp"

namespace {

// About 1 MiB of frames of mixed sizes (up to 700 bytes) and mixed content: runs of
// non-zero bytes, scattered zeros and all-zero frames.
std::vector<std::vector<uint8_t>> mixed_frames() {
    std::vector<std::vector<uint8_t>> frames;
    uint32_t state = 2463534242u;
    size_t total = 0;
    // The last frame may overshoot 1 MiB, by at most 699 bytes.
    while (total < (size_t{1} << 20)) {
        // A xorshift step never turns a non-zero state into zero, so the seed must not be 0.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::vector<uint8_t> frame(state % 701);
        // About one frame in four is all zeros; the others get a zero share of 0 to 19 percent.
        const uint32_t zero_share = (state >> 10) % 4 == 0 ? 100 : (state >> 12) % 20;
        for (auto& b : frame) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The non-zero branch yields 1 to 255, so zeros come only from the chosen share.
            b = state % 100 < zero_share ? 0 : static_cast<uint8_t>(1 + (state >> 8) % 255);
        }
        total += frame.size();
        frames.push_back(std::move(frame));
    }
    return frames;
}

void BM_CobsEncode(benchmark::State& state) {
    const auto frames = mixed_frames();
    size_t bytes = 0;
    for (const auto& f : frames) bytes += f.size();
    for (auto _ : state) {
        for (const auto& f : frames) {
            auto encoded = rf::cobs_encode(f);
            benchmark::DoNotOptimize(encoded.ok());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CobsEncode)->Unit(benchmark::kMillisecond);

// The encoded stream fed in 17-byte chunks, as a serial line delivers it.
void BM_CobsStreamDecode(benchmark::State& state) {
    std::vector<uint8_t> stream;
    for (const auto& f : mixed_frames()) {
        const auto encoded = rf::cobs_encode(f);
        stream.insert(stream.end(), encoded->begin(), encoded->end());
    }
    for (auto _ : state) {
        // The decoder carries a partial frame from chunk to chunk, so one decoder serves the whole
        // stream and each pass starts with a new one.
        auto decoder = rf::cobs_decoder_new();
        size_t frames = 0;
        for (size_t at = 0; at < stream.size(); at += 17) {
            const size_t n = std::min<size_t>(17, stream.size() - at);
            frames += rf::cobs_stream_decode(decoder, std::span<const uint8_t>(stream.data() + at, n)).size();
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CobsStreamDecode)->Unit(benchmark::kMillisecond);

}  // namespace
