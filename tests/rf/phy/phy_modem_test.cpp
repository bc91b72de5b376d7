// The modem demonstration: frame, channel, blind receiver, coding loop-backs and LoRa.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/crc.hpp"
#include "rf/phy/phy_modem.hpp"

namespace {
namespace phy_modem_test {

using rf::IqPoint;
using rf::Modulation;

// Lets a received payload be compared with, and printed as, readable text.
std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ModemFrame, BytesSymbolsAndSamples) {
    const std::array<uint8_t, 12> frame = {0x2D, 0xD4, 'Z', 'M', 'B', '1', 'S', 'Y', 'N', 'C', 0x63, 0xF3};
    EXPECT_EQ(rf::modem_frame(), frame);

    struct Case {
        Modulation mod;
        size_t symbols;
        size_t samples;
        IqPoint first, second, third, last;
    };
    // Both counts follow from the frame: 20 preamble symbols, 96 bits and 2 closing symbols make
    // 118 for BPSK, while QPSK packs two bits per symbol and needs 20 + 48 + 2 = 70. Four samples
    // per gap between symbols then give 4 * 117 = 468 and 4 * 69 = 276.
    const Case kCases[] = {
        {Modulation::Bpsk, 118, 468, {11541, 3007}, {5902, 1578}, {-345, 7}, {-7499, -3837}},
        {Modulation::Qpsk, 70, 276, {6440, 11006}, {3303, 5546}, {-345, 7}, {1779, 6309}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(rf::modulation_text(c.mod)));
        const auto symbols = rf::modem_symbols(c.mod);
        // Stops the test here on a wrong size, since the checks below index up to the last symbol.
        ASSERT_EQ(symbols.size(), c.symbols);
        const int64_t a = c.mod == Modulation::Bpsk ? 12000 : 9000;
        EXPECT_EQ(symbols[0], (IqPoint{a, c.mod == Modulation::Bpsk ? 0 : a}));
        EXPECT_EQ(symbols[1].i, -a);
        EXPECT_EQ(symbols[c.symbols - 2], (IqPoint{a, a}));
        EXPECT_EQ(symbols[c.symbols - 1], (IqPoint{-a, -a}));
        // First data symbol: sync byte 0x2D begins with bits 0, 0.
        EXPECT_EQ(symbols[20], (IqPoint{a, c.mod == Modulation::Bpsk ? 0 : a}));

        const auto samples = rf::modem_channel_samples(c.mod);
        ASSERT_EQ(samples.size(), c.samples);
        EXPECT_EQ(samples[0], c.first);
        EXPECT_EQ(samples[1], c.second);
        EXPECT_EQ(samples[2], c.third);  // the preamble crosses zero: noise alone
        EXPECT_EQ(samples.back(), c.last);
        // A second call must give identical samples, so the noise has to restart from its seed
        // each time instead of carrying on.
        EXPECT_EQ(rf::modem_channel_samples(c.mod), samples);
    }
}

TEST(ModemNoise, TriangularDrawsFromTheSeed) {
    rf::NoiseSource channel{0x9E3779B97F4A7CB5ULL, 460};
    const std::vector<int64_t> expected = {-97, 86, 101, 47, -345, 7};
    std::vector<int64_t> got;
    for (size_t k = 0; k < expected.size(); ++k) got.push_back(channel.next());
    EXPECT_EQ(got, expected);

    // A different seed and width give a separate sequence, and the order of the calls to next()
    // decides which value is seen.
    rf::NoiseSource lora{0x517CC1B727220A95ULL ^ 7, 480};
    got.clear();
    for (int k = 0; k < 4; ++k) got.push_back(lora.next());
    EXPECT_EQ(got, (std::vector<int64_t>{166, -226, -312, -88}));
}

TEST(ModemReceiver, BuiltInFrameLocks) {
    struct Case {
        Modulation mod;
        size_t symbols;
        int64_t amplitude;
        uint64_t es, ps;
        uint32_t evm;
        int32_t mer;
    };
    // The QPSK ideal energy is 53 * 2 * 8963^2 = 8515549114, so 53 of the 69 symbols are measured;
    // for BPSK it is 101 * 11917^2, so 101 of 117. In both cases 16 symbols stay out. The EVM is
    // the root of es / ps in hundredths of a percent: for QPSK the root is 0.02416, giving 241, or
    // 2.41 %.
    const Case kCases[] = {
        {Modulation::Qpsk, 69, 8963, 4970922, 8515549114, 241, 3230},
        {Modulation::Bpsk, 117, 11917, 146152396, 14343503789, 1009, 1990},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(rf::modulation_text(c.mod)));
        const rf::ReceiverReport rx = rf::run_modem_receiver(c.mod);
        EXPECT_TRUE(rx.lock);
        EXPECT_TRUE(rx.crc_ok);
        EXPECT_TRUE(rx.sync_found);
        EXPECT_EQ(as_text(rx.payload), "ZMB1SYNC");
        EXPECT_EQ(rx.rotation, 0);
        EXPECT_EQ(rx.symbols.size(), c.symbols);
        EXPECT_EQ(rx.quality.amplitude, c.amplitude);
        EXPECT_EQ(rx.quality.error_energy, c.es);
        EXPECT_EQ(rx.quality.ideal_energy, c.ps);
        EXPECT_EQ(rx.quality.evm_pct_x100, c.evm);
        EXPECT_EQ(rx.quality.mer_cdb, c.mer);
        // The receiver's own bounds: about 20 dB for BPSK, above 30 dB for QPSK.
        if (c.mod == Modulation::Bpsk) {
            // The figure is in hundredths of a dB, so these bounds mean 18 to 22 dB.
            EXPECT_GE(rx.quality.mer_cdb, 1800);
            EXPECT_LE(rx.quality.mer_cdb, 2200);
        } else {
            EXPECT_GT(rx.quality.mer_cdb, 3000);
        }
    }
}

// A noiseless waveform of arbitrary frame bytes at 4 samples per symbol.
std::vector<IqPoint> clean_samples(Modulation mod, const std::array<uint8_t, 12>& frame, int rotation) {
    const int64_t a = mod == Modulation::Bpsk ? 12000 : 9000;
    std::vector<IqPoint> symbols;
    for (int k = 0; k < 20; ++k) symbols.push_back({k % 2 ? -a : a, mod == Modulation::Bpsk ? 0 : (k % 2 ? -a : a)});
    std::vector<int> bits;
    // Bits go out most significant first: 0x2D gives 0, 0, 1, 0, 1, 1, 0, 1. A 0 bit becomes +a
    // and a 1 bit becomes -a.
    for (uint8_t b : frame)
        for (int j = 7; j >= 0; --j) bits.push_back(b >> j & 1);
    // The step depends on the modulation, so the body advances j. The 96 bits are an even number,
    // which keeps bits[j + 1] in range for QPSK.
    for (size_t j = 0; j < bits.size();) {
        if (mod == Modulation::Bpsk) {
            symbols.push_back({bits[j] ? -a : a, 0});
            j += 1;
        } else {
            symbols.push_back({bits[j] ? -a : a, bits[j + 1] ? -a : a});
            j += 2;
        }
    }
    symbols.push_back({a, a});
    symbols.push_back({-a, -a});
    std::vector<IqPoint> samples;
    // Ends one symbol early because each sample blends symbol k with symbol k + 1. The last symbol
    // is approached but not reached: the final sample is (a - 3a) / 4 = -a / 2.
    for (size_t n = 0; n < 4 * (symbols.size() - 1); ++n) {
        const size_t k = n / 4;
        // Signed on purpose: an unsigned weight would turn negative symbol values into huge
        // unsigned numbers before the division by 4.
        const int64_t f = static_cast<int64_t>(n % 4);
        IqPoint p{((4 - f) * symbols[k].i + f * symbols[k + 1].i) / 4,
                  ((4 - f) * symbols[k].q + f * symbols[k + 1].q) / 4};
        // One turn takes (9000, 9000) to (-9000, 9000), and the receiver's rotation 1, (Q, -I),
        // brings it back to (9000, 9000).
        for (int r = 0; r < rotation; ++r) p = {-p.q, p.i};  // a quarter turn counter-clockwise
        samples.push_back(p);
    }
    return samples;
}

TEST(ModemReceiver, SyncSearchVerdicts) {
    const std::array<uint8_t, 12> good = rf::modem_frame();
    std::array<uint8_t, 12> bad_crc = good;
    // Only the two trailing check bytes change, so the sync bytes and payload can still be found
    // while the check fails.
    bad_crc[10] = 0;
    bad_crc[11] = 0;
    struct Case {
        const char* name;
        Modulation mod;
        std::array<uint8_t, 12> frame;
        int turn;
        bool crc;
        uint8_t rotation;
    };
    const Case kCases[] = {
        {"clean qpsk", Modulation::Qpsk, good, 0, true, 0},
        {"clean bpsk", Modulation::Bpsk, good, 0, true, 0},
        {"wrong crc: the fallback, no lock", Modulation::Qpsk, bad_crc, 0, false, 0},
        {"wrong crc bpsk", Modulation::Bpsk, bad_crc, 0, false, 0},
        {"qpsk turned a quarter: rotation 1 (Q, -I) undoes it", Modulation::Qpsk, good, 1, true, 1},
        {"qpsk turned half: rotation 2", Modulation::Qpsk, good, 2, true, 2},
        {"bpsk turned half: rotation 2", Modulation::Bpsk, good, 2, true, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto samples = clean_samples(c.mod, c.frame, c.turn);
        const rf::ReceiverReport rx = rf::receive_blind(samples, c.mod);
        EXPECT_TRUE(rx.sync_found);
        EXPECT_EQ(rx.crc_ok, c.crc);
        // Lock follows the CRC, not the sync search: with a bad CRC the sync is still found and
        // the payload still reported, yet there is no lock. A caller has to look at lock before
        // relying on the payload.
        EXPECT_EQ(rx.lock, c.crc);
        EXPECT_EQ(as_text(rx.payload), "ZMB1SYNC");
        EXPECT_EQ(rx.rotation, c.rotation);
    }
}

// Covers input that holds no frame, in both modulations. Unlike the wrong-CRC fallback, the
// payload stays empty here, while the quality figures must still lie within their limits.
TEST(ModemReceiver, DegenerateInputsGiveNoLock) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* name;
        std::vector<IqPoint> samples;
    };
    const Case kCases[] = {
        {"no samples", {}},
        {"one sample", {{5, 5}}},
        {"two samples", {{5, 5}, {-5, 5}}},
        {"three samples: one symbol", {{5, 5}, {-5, 5}, {7, 7}}},
        {"extreme values", std::vector<IqPoint>(400, IqPoint{kMax, kMin})},
        {"alternating extremes", {{kMax, kMax}, {kMin, kMin}, {kMax, kMin}, {kMin, kMax}, {0, 0}, {kMax, 0}}},
        {"silence", std::vector<IqPoint>(400)},
    };
    for (Modulation mod : {Modulation::Bpsk, Modulation::Qpsk}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            const rf::ReceiverReport rx = rf::receive_blind(c.samples, mod);
            EXPECT_FALSE(rx.lock);
            EXPECT_FALSE(rx.crc_ok);
            EXPECT_TRUE(rx.payload.empty());
            EXPECT_EQ(rx.rotation, 0);
            // 400 samples allow at most 100 symbols; inputs under four samples may still yield
            // one. The explicit size_t is needed because std::max cannot deduce one type from a
            // size_t and an int.
            EXPECT_LE(rx.symbols.size(), std::max<size_t>(c.samples.size() / 4, 1));
            EXPECT_GE(rx.quality.evm_pct_x100, 35u);
            EXPECT_LE(rx.quality.evm_pct_x100, 4500u);
            EXPECT_GE(rx.quality.mer_cdb, 200);
            EXPECT_LE(rx.quality.mer_cdb, 3800);
        }
    }
}

TEST(ModemEvm, ProductIsTakenIn128Bits) {
    struct Case {
        uint64_t es, ps;
        uint32_t evm;
    };
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // The result is the root of es * 10^8 / ps, rounded down and then limited to 35..4500. In the
    // fourth row es * 10^8 is 2 * 10^19, just above 2^64; the quotient is 10^7 and its root 3162.
    const Case kCases[] = {
        {1, 10000, 100},                             // 1 %
        {1, 1, 4500},                                // 100 % limited to 45 %
        {1, 100'000'000, 35},                        // 0.01 % raised to 0.35 %
        {200'000'000'000, 2'000'000'000'000, 3162},  // Es * 10^8 passes 2^64: no wrap-around
        {kMax, kMax, 4500},                          // the largest energies
        {kMax / 20, kMax, 2236},                     // the product far beyond 64 bits
        {kMax, 1, 4500},                             // the quotient saturates before the root
        {5, 0, 4500},                                // a zero ideal energy counts as 1
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.es);
        EXPECT_EQ(rf::evm_pct_x100_from_energies(c.es, c.ps), c.evm);
    }
}

TEST(ModemEvm, MeasurementEdges) {
    // No symbols at all: the amplitude stays 100 and both energies are 1.
    const rf::EvmMer empty = rf::measure_evm_mer({}, 0, Modulation::Qpsk);
    // Equal energies of 1 would mean 100 %, which the upper limit cuts to 4500; 200 is the lowest
    // MER.
    EXPECT_EQ(empty, (rf::EvmMer{100, 1, 1, 4500, 200}));

    // Six symbols: the first two are skipped; zero counts as positive.
    const std::vector<IqPoint> six = {{-9999, 9999}, {9999, 9999}, {1000, 0}, {1000, 0}, {0, 1000}, {1000, 1000}};
    const rf::EvmMer q = rf::measure_evm_mer(six, 0, Modulation::Qpsk);
    EXPECT_EQ(q.amplitude, 625);  // (500 + 500 + 500 + 1000) / 4
    // Three points have one component of 1000 and one of 0, missing 625 by 375 and 625. The last
    // point misses by 375 on both axes.
    EXPECT_EQ(q.error_energy, 3 * (375 * 375 + 625 * 625) + 2 * 375 * 375);
    EXPECT_EQ(q.ideal_energy, 4u * 2 * 625 * 625);
    const rf::EvmMer b = rf::measure_evm_mer(six, 0, Modulation::Bpsk);
    // BPSK averages |I| alone: (1000 + 1000 + 0 + 1000) / 4 = 750. Q is ideally 0, so all of it
    // counts as error below.
    EXPECT_EQ(b.amplitude, 750);
    EXPECT_EQ(b.error_energy, 2 * 250 * 250 + (750 * 750 + 1000 * 1000) + (250 * 250 + 1000 * 1000));

    // A rotation is applied before measuring: a half turn of the same points gives the same.
    std::vector<IqPoint> turned;
    for (const IqPoint& p : six) turned.push_back({-p.i, -p.q});
    EXPECT_EQ(rf::measure_evm_mer(turned, 2, Modulation::Qpsk).amplitude, 625);

    // The amplitude never falls below 100.
    const std::vector<IqPoint> tiny(10, IqPoint{3, -3});
    // The mean magnitude here is 3, so 100 can only come from the lower limit.
    EXPECT_EQ(rf::measure_evm_mer(tiny, 0, Modulation::Qpsk).amplitude, 100);

    // Extreme components neither overflow nor wrap: Es saturates and the figures stay bounded.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const std::vector<IqPoint> wild = {{kMin, kMax}, {kMax, kMin}, {kMin, kMin}, {1, -1},
                                       {kMax, 0},    {0, kMin},    {-1, 1}};
    for (Modulation mod : {Modulation::Bpsk, Modulation::Qpsk}) {
        const rf::EvmMer w = rf::measure_evm_mer(wild, 1, mod);
        EXPECT_GE(w.evm_pct_x100, 35u);
        EXPECT_LE(w.evm_pct_x100, 4500u);
        EXPECT_GE(w.mer_cdb, 200);
        EXPECT_LE(w.mer_cdb, 3800);
    }
}

TEST(ModemPolar, InformationSetAndMessage) {
    const auto set = rf::polar_information_set();
    // Strictly ascending order also rules out duplicates.
    for (size_t k = 1; k < set.size(); ++k) EXPECT_LT(set[k - 1], set[k]);
    EXPECT_EQ(set.back(), 127);
    EXPECT_EQ(set.front(), 30);                            // 119 + 141 + 168 + 200 = 628
    EXPECT_EQ(set[2], 43);                                 // the last one in: 100 + 119 + 168 + 238 = 625
    EXPECT_EQ(std::count(set.begin(), set.end(), 84), 0);  // the first one out: 141 + 200 + 283 = 624
    // An index scores the sum of the weights of its set bits; 127 has all seven and reaches the
    // maximum, 1249. The test works this out on its own, to compare the returned set with the
    // scores of all 128 indices.
    auto reliability = [](uint32_t i) {
        constexpr uint32_t w[7] = {100, 119, 141, 168, 200, 238, 283};
        uint32_t r = 0;
        for (uint32_t b = 0; b < 7; ++b)
            if (i >> b & 1) r += w[b];
        return r;
    };
    // The start values sit outside the useful range: 10000 is above the largest score, and 0 is
    // the score of index 0.
    uint32_t lowest_in = 10000;
    uint32_t highest_out = 0;
    std::array<bool, 128> in{};
    for (uint8_t i : set) in[i] = true;
    for (uint32_t i = 0; i < 128; ++i) {
        if (in[i]) lowest_in = std::min(lowest_in, reliability(i));
        else highest_out = std::max(highest_out, reliability(i));
    }
    // The worst index inside scores 625 and the best outside 624, so no tie at the border could
    // make the choice depend on sorting order.
    EXPECT_EQ(lowest_in, 625u);
    EXPECT_EQ(highest_out, 624u);

    const std::array<uint8_t, 8> msg = {'Z', 'M', 'B', '1', 0xC3, 0x5A, 0x19, 0x33};
    EXPECT_EQ(rf::polar_message(), msg);
}

TEST(ModemPolar, FlipSearchFindsThePairAtTrial17) {
    const rf::PolarReport p = rf::run_polar_loopback();
    const std::array<uint8_t, 14> candidates = {21, 76, 80, 31, 113, 15, 126, 10, 30, 127, 86, 2, 17, 73};
    // The order of this list matters, because the search walks it from the front and the solution
    // refers to positions in it.
    EXPECT_EQ(p.candidates, candidates);
    EXPECT_EQ(p.injected, (std::array<uint8_t, 2>{21, 80}));
    EXPECT_TRUE(p.exact);
    EXPECT_EQ(p.trials, 17u);  // none, 14 singles, then (0, 1) and (0, 2)
    // These are positions in candidates, not bit indices: entries 0 and 2 are 21 and 80, the
    // injected pair.
    EXPECT_EQ(p.solution, (std::vector<uint8_t>{0, 2}));
}

// The loss counts are checked along with exactness, since an exact result would prove little if
// nothing had been dropped.
TEST(ModemErasure, FountainAndErasureCodesAreExact) {
    const rf::ErasureLoopback fountain = rf::run_fountain_loopback();
    EXPECT_EQ(fountain.dropped, 6u);
    EXPECT_TRUE(fountain.exact);
    const rf::ErasureLoopback erasure = rf::run_erasure_loopback();
    EXPECT_EQ(erasure.dropped, 8u);
    EXPECT_TRUE(erasure.exact);
}

TEST(ModemLora, BinsEqualTheSymbolsModuloTheChirpLength) {
    struct Case {
        uint8_t sf_in;
        uint8_t sf;
        std::array<uint32_t, 8> symbols;
    };
    // A chirp of spreading factor sf has 2^sf bins. At 6 that is 64, so 73 becomes 9 and 120
    // becomes 56; at 7 there are 128 and every symbol fits unchanged.
    const Case kCases[] = {
        {6, 6, {17, 42, 9, 31, 44, 4, 61, 56}},  // 73, 95, 108, 120 taken modulo 64
        {7, 7, {17, 42, 73, 95, 108, 4, 61, 120}},   {8, 8, {17, 42, 73, 95, 108, 4, 61, 120}},
        {0, 6, {17, 42, 9, 31, 44, 4, 61, 56}},  // limited to 6..8
        {255, 8, {17, 42, 73, 95, 108, 4, 61, 120}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.sf_in));
        const rf::LoraReport lora = rf::run_lora_loopback(c.sf_in);
        EXPECT_EQ(lora.sf, c.sf);
        EXPECT_EQ(lora.symbols, c.symbols);
        // Detected bins are compared with the reduced symbols, so the wrap at factor 6 does not
        // count as an error.
        EXPECT_EQ(lora.bins, c.symbols);
        EXPECT_EQ(lora.correct, 8u);
    }
}

TEST(ModemStatus, EveryConditionIsNeeded) {
    struct Case {
        bool lock, polar, fountain, erasure;
        uint32_t lora;
        bool passed;
    };
    // The first row is the only pass. Each other row breaks a single condition, so a condition
    // dropped from the verdict would make its row fail; for LoRa, 7 correct symbols out of 8 are
    // not enough.
    const Case kCases[] = {
        {true, true, true, true, 8, true},   {false, true, true, true, 8, false}, {true, false, true, true, 8, false},
        {true, true, false, true, 8, false}, {true, true, true, false, 8, false}, {true, true, true, true, 7, false},
    };
    for (const Case& c : kCases) EXPECT_EQ(rf::modem_passed(c.lock, c.polar, c.fountain, c.erasure, c.lora), c.passed);
}

}  // namespace phy_modem_test
}  // namespace
