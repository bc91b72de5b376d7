// A bounded IQ sample ring that keeps the newest samples, and the 1024-point fixed-point
// spectrum of its newest samples with a peak search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hal {

struct IqPair {
    int16_t i = 0;
    int16_t q = 0;
    bool operator==(const IqPair&) const = default;
};

// Samples, oldest first, at storage[head], storage[head + 1], ... modulo the capacity.
struct IqRing {
    std::vector<IqPair> storage;  // its size is the capacity
    size_t head = 0;              // index of the oldest sample
    size_t length = 0;            // samples held, at most `limit`
    size_t limit = 0;             // equal to the capacity
};

// The number of samples a snapshot (and the spectrum) takes.
inline constexpr size_t SPECTRUM_FFT_LEN = 1024;

// An empty ring holding at most `capacity` samples; a capacity of 0 is taken as 1, so a
// ring can always hold its newest sample.
IqRing iq_ring_new(size_t capacity);

// Appends the sample as the newest; at the limit the oldest is dropped first. O(1).
inline void iq_ring_push(IqRing& ring, IqPair pair) {
    const size_t capacity = ring.storage.size();
    if (ring.length == ring.limit) {
        ring.storage[ring.head] = pair;  // the oldest slot becomes the newest
        ring.head = ring.head + 1 == capacity ? 0 : ring.head + 1;
        return;
    }
    size_t slot = ring.head + ring.length;
    if (slot >= capacity) slot -= capacity;
    ring.storage[slot] = pair;
    ++ring.length;
}

// The newest min(length, 1024) samples, oldest first; the ring is unchanged.
std::vector<IqPair> iq_ring_snapshot(const IqRing& ring);

// Power spectrum in hundredths of a dB relative to 2^38, fft-shifted (bin 512 is zero
// frequency), with a cell-averaging peak detector.
struct SpectrumResult {
    std::vector<uint32_t> peaks;  // ascending, each in 4 ... 1019
    std::vector<int32_t> psd;     // 1024 values, -11500 ... 0
    uint32_t fft_len = SPECTRUM_FFT_LEN;
    uint32_t peak_bin = 0;  // first bin of the largest value
    int32_t peak_cdb = 0;
    int32_t median_cdb = 0;  // element 512 of the values sorted ascending
    bool operator==(const SpectrumResult&) const = default;
};

// The spectrum of the first 1024 samples (fewer are padded with zeros at the end).
SpectrumResult spectrum_fft1024_peaks(std::span<const IqPair> samples);

}  // namespace hal
