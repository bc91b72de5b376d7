/*
 * Checks a bounded ring of I/Q pairs and the 1024-point spectrum taken from such pairs. The ring
 * tests push numbered pairs, so a snapshot shows by its values which samples survived and in what
 * order. The spectrum tests feed integer tones and compare bins and levels, in hundredths of a dB,
 * with fixed numbers, so a change of rounding or scaling shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hal/iq_ring.hpp"
#include "rf/dsp/trig.hpp"

namespace {
namespace iq_ring_test {

using hal::IqPair;

// Q is the negative of I, so swapped halves or a mix of two samples fail the comparison.
IqPair pair_of(int v) { return IqPair{static_cast<int16_t>(v), static_cast<int16_t>(-v)}; }

TEST(IqRing, DropsTheOldestAtItsLimit) {
    auto ring = hal::iq_ring_new(4);
    EXPECT_EQ(ring.limit, 4u);
    for (int v = 1; v <= 6; ++v) hal::iq_ring_push(ring, pair_of(v));
    EXPECT_EQ(ring.length, 4u);
    EXPECT_EQ(hal::iq_ring_snapshot(ring), (std::vector<IqPair>{pair_of(3), pair_of(4), pair_of(5), pair_of(6)}));
}

TEST(IqRing, SnapshotTakesTheNewest1024) {
    struct Case {
        size_t capacity;
        int pushes;
        int first;
        size_t taken;
    };
    // The expected first value is pushes - taken + 1: 5000 pushes into 2048 slots leave
    // 2953..5000, and the newest 1024 of those start at 3977.
    const Case kCases[] = {
        {4096, 3000, 3000 - 1024 + 1, 1024},  // 3000 held: the newest 1024
        {4096, 10, 1, 10},                    // fewer than 1024: all of them
        {2048, 5000, 5000 - 1024 + 1, 1024},  // wrapped several times
        {1, 3, 3, 1},                         // the smallest ring keeps the newest
        {0, 3, 3, 1},                         // a capacity of 0 is taken as 1
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.capacity);
        auto ring = hal::iq_ring_new(c.capacity);
        for (int v = 1; v <= c.pushes; ++v) hal::iq_ring_push(ring, pair_of(v));
        // A snapshot must not consume samples, so the length is compared again after it.
        const auto before = ring.length;
        const auto snap = hal::iq_ring_snapshot(ring);
        ASSERT_EQ(snap.size(), c.taken);
        for (size_t k = 0; k < snap.size(); ++k) EXPECT_EQ(snap[k], pair_of(c.first + static_cast<int>(k)));
        EXPECT_EQ(ring.length, before);
    }
    EXPECT_TRUE(hal::iq_ring_snapshot(hal::iq_ring_new(8)).empty());
}

// A complex tone of 1024 samples: I and Q from sincos_q14(k * step, 1024), scaled.
std::vector<IqPair> tone(int64_t step, int64_t amplitude) {
    std::vector<IqPair> out;
    for (int64_t k = 0; k < 1024; ++k) {
        const auto w = rf::sincos_q14(k * step, 1024);
        // Q14 puts 1.0 at 16384 and the shift by 14 undoes that scale; negative products round
        // down, not toward zero.
        out.push_back(IqPair{static_cast<int16_t>((amplitude * w.cos_q14) >> 14),
                             static_cast<int16_t>((amplitude * w.sin_q14) >> 14)});
    }
    return out;
}

// The 8-bit loopback dongle's tone (+1/16 of the rate, 96 counts around 128), widened
// to 16 bits as the rtl_tcp client does.
std::vector<IqPair> dongle_tone() {
    std::vector<IqPair> out;
    for (int64_t k = 0; k < 1024; ++k) {
        const auto w = rf::sincos_q14(k * 64, 1024);
        // A cosine of 16384 gives 96 + 128 = 224 and -16384 gives 32, so this amplitude never
        // reaches the clamp.
        const auto byte = [](int64_t v) {
            return std::min<int64_t>(255, std::max<int64_t>(-128, (v * 96) >> 14) + 128);
        };
        out.push_back(IqPair{static_cast<int16_t>((byte(w.cos_q14) - 128) * 128),
                             static_cast<int16_t>((byte(w.sin_q14) - 128) * 128)});
    }
    return out;
}

TEST(Spectrum, Tones) {
    struct Case {
        const char* name;
        std::vector<IqPair> samples;
        uint32_t peak_bin;
        int32_t peak_cdb;
        int32_t median_cdb;
        size_t peaks;
    };
    // Zero frequency sits in bin 512, so step 96 peaks at 608 and step 64 at 576. The levels fit 0
    // dB at an amplitude of 16384: 2000 / 16384 is about -18.3 dB, 12288 / 16384 about -2.5 dB.
    const Case kCases[] = {
        {"vita tone 96/1024", tone(96, 2000), 608, -1830, -8930, 239},
        {"loopback dongle +1/16", dongle_tone(), 576, -250, -8930, 241},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto r = hal::spectrum_fft1024_peaks(c.samples);
        EXPECT_EQ(r.fft_len, 1024u);
        ASSERT_EQ(r.psd.size(), 1024u);
        EXPECT_EQ(r.peak_bin, c.peak_bin);
        EXPECT_EQ(r.peak_cdb, c.peak_cdb);
        EXPECT_EQ(r.median_cdb, c.median_cdb);
        EXPECT_EQ(r.peaks.size(), c.peaks);
    }
}

TEST(Spectrum, NegativeAndFullScaleTones) {
    EXPECT_EQ(hal::spectrum_fft1024_peaks(tone(-96, 2000)).peak_bin, 416u);  // below bin 512
    // Twice the 0 dB amplitude would read about +6 dB, but levels stop at 0, where bins 607 and
    // 608 tie and the lower index wins.
    const auto full = hal::spectrum_fft1024_peaks(tone(96, 32767));
    EXPECT_EQ(full.peak_bin, 607u);  // the first of the bins clamped to 0 dB
    EXPECT_EQ(full.peak_cdb, 0);
    EXPECT_EQ(full.psd[608], 0);
}

TEST(Spectrum, SilenceReadsTheMarkerEverywhere) {
    const std::vector<IqPair> zeros(1024);
    // An input shorter than 1024 samples is accepted and still yields 1024 bins.
    for (const auto& samples : {std::vector<IqPair>{}, zeros, std::vector<IqPair>(3)}) {
        const auto r = hal::spectrum_fft1024_peaks(samples);
        EXPECT_EQ(r.psd, std::vector<int32_t>(1024, -6000));
        EXPECT_EQ(r.peak_bin, 0u);
        EXPECT_EQ(r.peak_cdb, -6000);
        EXPECT_EQ(r.median_cdb, -6000);
        EXPECT_TRUE(r.peaks.empty());
    }
}

TEST(Spectrum, OnlyTheFirst1024SamplesCountAndPeaksStayInside) {
    auto samples = tone(96, 2000);
    const auto r = hal::spectrum_fft1024_peaks(samples);
    // The 1976 added pairs are at full scale, so reading past the first 1024 would disturb the
    // result.
    samples.resize(3000, IqPair{32767, 32767});
    EXPECT_EQ(hal::spectrum_fft1024_peaks(samples), r);
    for (const uint32_t b : r.peaks) {
        EXPECT_GE(b, 4u);
        EXPECT_LE(b, 1019u);
    }
    EXPECT_TRUE(std::is_sorted(r.peaks.begin(), r.peaks.end()));
}

}  // namespace iq_ring_test
}  // namespace
