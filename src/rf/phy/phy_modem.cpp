/*
 * Runs the modem and coding loop-backs on fixed data, so the reports are repeatable. The modem
 * path leads from modem_frame through modem_symbols to modem_channel_samples, which adds carrier
 * rotation and seeded noise. receive_blind gets only samples and modulation: it tracks timing and
 * carrier symbol by symbol, then search_sync resolves the leftover quarter turns and
 * measure_evm_mer grades the symbols. The coding path runs a polar, two erasure and a LoRa
 * loop-back, the erasure pair sharing cauchy_round_trip. modem_passed joins the outcomes of both
 * paths.
 */
#include "rf/phy/phy_modem.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/byte_order.hpp"
#include "base/bytes.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "rf/dsp/fft.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/lcg.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/phy/gf256.hpp"

namespace rf {
namespace {

using u128 = unsigned __int128;

constexpr uint64_t kChannelNoiseSeed = 0x9E3779B97F4A7CB5ULL;
constexpr int64_t kChannelNoiseAmplitude = 460;
constexpr uint64_t kLoraNoiseSeed = 0x517CC1B727220A95ULL;
constexpr int64_t kLoraNoiseAmplitude = 480;

constexpr int64_t kTurnMilliDeg = 360000;
// Must equal the first two bytes of modem_frame, high byte first.
constexpr uint16_t kSyncWord = 0x2DD4;
// Must stay eight characters long: modem_frame leaves bytes 2 to 9 for it, and search_sync reads
// 64 payload bits.
constexpr std::string_view kPayloadText = "ZMB1SYNC";

constexpr int64_t kSampleLimit = int64_t{1} << 24;
// Keeps one symbol's squared error in measure_evm_mer within 2^61, so only the running sums need
// saturation.
constexpr int64_t kSymbolLimit = int64_t{1} << 30;

int64_t amplitude_of(Modulation modulation) { return modulation == Modulation::Bpsk ? 12000 : 9000; }

// Zero counts as positive, in line with the bit decisions in search_sync, where only a negative
// value reads as 1.
int64_t sign_of(int64_t x) { return x < 0 ? -1 : 1; }

IqPoint clamp_point(IqPoint p, int64_t limit) {
    return {std::clamp(p.i, -limit, limit), std::clamp(p.q, -limit, limit)};
}

// Quarter turns: (I, Q), (Q, -I), (-I, -Q), (-Q, I).
IqPoint rotate_quarter(IqPoint p, uint8_t rotation) {
    // Each step turns the point clockwise by 90 degrees, and only the low two bits of rotation
    // count.
    switch (rotation & 3) {
        case 1:
            return {p.q, -p.i};
        case 2:
            return {-p.i, -p.q};
        case 3:
            return {-p.q, p.i};
        default:
            return p;
    }
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Linear interpolation at mu (1/256 sample); the index is kept inside 0..N-2.
IqPoint interpolate(std::span<const IqPoint> s, int64_t mu) {
    // Needs at least two samples, or the clamp range is empty; receive_blind leaves its loop
    // before calling this with fewer. For mu = 640 the result lies halfway between samples 2 and
    // 3, as 640 is 2 * 256 + 128.
    const int64_t last = static_cast<int64_t>(s.size()) - 2;
    const size_t i = static_cast<size_t>(std::clamp<int64_t>(mu >> 8, 0, last));
    const int64_t g = mu & 255;
    return {s[i].i + (((s[i + 1].i - s[i].i) * g) >> 8), s[i].q + (((s[i + 1].q - s[i].q) * g) >> 8)};
}

uint8_t bits_to_byte(std::span<const uint8_t> bits) {
    uint8_t b = 0;
    for (uint8_t bit : bits.first(8)) b = static_cast<uint8_t>((b << 1) | bit);
    return b;
}

// found without crc_ok means the sync word was seen but the checksum failed; payload and rotation
// then describe that frame. With found false, payload is empty and rotation is 0.
struct SyncResult {
    bool found = false;
    bool crc_ok = false;
    std::vector<uint8_t> payload;
    uint8_t rotation = 0;
};

// Sync word search over the ambiguity rotations; the first CRC-good frame ends it, the
// first CRC-bad one is kept as the fallback.
SyncResult search_sync(std::span<const IqPoint> symbols, Modulation modulation) {
    static constexpr uint8_t kBpskRotations[] = {0, 2};
    static constexpr uint8_t kQpskRotations[] = {0, 1, 2, 3};
    const std::span<const uint8_t> rotations = modulation == Modulation::Bpsk ? std::span<const uint8_t>(kBpskRotations)
                                                                              : kQpskRotations;

    SyncResult fallback;
    std::vector<uint8_t> bits;
    for (uint8_t r : rotations) {
        bits.clear();
        for (const IqPoint& p : symbols) {
            const IqPoint q = rotate_quarter(p, r);
            bits.push_back(q.i < 0 ? 1 : 0);
            if (modulation == Modulation::Qpsk) bits.push_back(q.q < 0 ? 1 : 0);
        }
        // A whole frame takes 96 bits: 16 sync, 64 payload and 16 CRC.
        if (bits.size() < 96) continue;
        // Tries each bit offset, because the number of preamble symbols the receiver produced
        // before the frame is not known.
        for (size_t start = 0; start + 96 <= bits.size(); ++start) {
            uint16_t word = 0;
            for (size_t j = 0; j < 16; ++j) word = static_cast<uint16_t>((word << 1) | bits[start + j]);
            if (word != kSyncWord) continue;
            std::array<uint8_t, 10> bytes{};
            for (size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = bits_to_byte(std::span<const uint8_t>(bits).subspan(start + 16 + 8 * k, 8));
            const std::span<const uint8_t> payload(bytes.data(), 8);
            const uint16_t sent = base::load_be16(bytes, 8);
            if (base::crc16_ccitt_false(payload) == sent)
                return {true, true, std::vector<uint8_t>(payload.begin(), payload.end()), r};
            // The search goes on after a bad checksum, since the sync pattern can also turn up by
            // chance or under a wrong rotation.
            if (!fallback.found) fallback = {true, false, std::vector<uint8_t>(payload.begin(), payload.end()), r};
        }
    }
    return fallback;
}

}  // namespace

std::string_view modulation_text(Modulation modulation) { return modulation == Modulation::Bpsk ? "bpsk" : "qpsk"; }

// Adds two 14-bit draws, so values near zero are the most frequent. x runs from -16384 to 16382,
// which an amplitude of 460 scales to -460 to 459. Each call advances the state twice, so the
// number and order of calls fix the whole noise sequence.
int64_t NoiseSource::next() {
    auto draw = [this] { return static_cast<int64_t>(lcg_next(state) >> 33); };
    const int64_t d1 = draw();
    const int64_t d2 = draw();
    const int64_t x = (d1 & 0x3FFF) + (d2 & 0x3FFF) - 16384;
    return x * amplitude / 16384;
}

std::array<uint8_t, 12> modem_frame() {
    std::array<uint8_t, 12> frame{0x2D, 0xD4};
    std::copy(kPayloadText.begin(), kPayloadText.end(), frame.begin() + 2);
    // The CRC covers the payload only, not the sync word, and is stored high byte first, as
    // search_sync reads it back.
    const uint16_t crc = base::crc16_ccitt_false(base::as_bytes(kPayloadText));
    base::store_be16(frame, 10, crc);
    return frame;
}

// Builds 20 alternating preamble symbols, the frame and two closing symbols. The 96 frame bits
// take 96 symbols in BPSK and 48 in QPSK, so the totals are 118 and 70.
std::vector<IqPoint> modem_symbols(Modulation modulation) {
    const int64_t a = amplitude_of(modulation);
    const bool bpsk = modulation == Modulation::Bpsk;
    std::vector<IqPoint> symbols;
    // A sign change at each symbol gives the timing loop a transition to work on from the start.
    for (int k = 0; k < 20; ++k) {
        const int64_t i = k % 2 == 0 ? a : -a;
        symbols.push_back({i, bpsk ? 0 : i});
    }
    std::vector<uint8_t> bits;
    for (uint8_t byte : modem_frame())
        for (int j = 7; j >= 0; --j) bits.push_back((byte >> j) & 1);
    // A 1 bit maps to the negative level; search_sync relies on the same convention.
    auto level = [a](uint8_t bit) { return bit ? -a : a; };
    if (bpsk) {
        for (uint8_t bit : bits) symbols.push_back({level(bit), 0});
    } else {
        for (size_t j = 0; j + 1 < bits.size(); j += 2) symbols.push_back({level(bits[j]), level(bits[j + 1])});
    }
    symbols.push_back({a, a});
    symbols.push_back({-a, -a});
    return symbols;
}

std::vector<IqPoint> modem_channel_samples(Modulation modulation) {
    const std::vector<IqPoint> symbols = modem_symbols(modulation);
    // Four samples per symbol, each interpolated towards the next symbol. The last symbol serves
    // only as an end point, which keeps k + 1 in range: 118 symbols give 468 samples.
    const size_t n_samples = 4 * (symbols.size() - 1);
    NoiseSource noise{kChannelNoiseSeed, kChannelNoiseAmplitude};
    std::vector<IqPoint> samples(n_samples);
    for (size_t n = 0; n < n_samples; ++n) {
        const size_t k = n / 4;
        const int64_t f = static_cast<int64_t>(n % 4);
        const int64_t i = ((4 - f) * symbols[k].i + f * symbols[k + 1].i) / 4;
        const int64_t q = ((4 - f) * symbols[k].q + f * symbols[k + 1].q) / 4;
        // The carrier starts at 14 degrees and gains 0.7 degrees per sample, which is 2800
        // milli-degrees per symbol in the unit of freq in receive_blind.
        const CosSinQ14 cs = sincos_q14(14000 + 700 * static_cast<int64_t>(n), kTurnMilliDeg);
        const int64_t ri = (cs.cos_q14 * i - cs.sin_q14 * q) >> 14;
        const int64_t rq = (cs.sin_q14 * i + cs.cos_q14 * q) >> 14;
        const int64_t ei = noise.next();
        const int64_t eq = noise.next();
        samples[n] = {ri + ei, rq + eq};
    }
    return samples;
}

uint32_t evm_pct_x100_from_energies(uint64_t error_energy, uint64_t ideal_energy) {
    // The factor 10^8 becomes 10^4 under the square root, which is per cent times 100. An error
    // energy of 1 against 100 gives 1,000,000, whose root 1000 means 10.00 %. The product can
    // exceed 64 bits, hence u128.
    const u128 ratio = static_cast<u128>(error_energy) * 100'000'000u / std::max<uint64_t>(ideal_energy, 1);
    const uint64_t saturated = ratio > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                                            : static_cast<uint64_t>(ratio);
    // Holds the figure between 0.35 % and 45 %.
    return static_cast<uint32_t>(std::clamp<uint64_t>(isqrt_u64(saturated), 35, 4500));
}

// Measures against the nearest ideal point, whose amplitude is estimated from the symbols
// themselves, so no reference data or gain is needed. With no symbols both energies become 1, and
// the clamps yield an EVM of 4500 and a MER of 200.
EvmMer measure_evm_mer(std::span<const IqPoint> symbols, uint8_t rotation, Modulation modulation) {
    const bool bpsk = modulation == Modulation::Bpsk;
    // Leaves out up to 16 leading symbols, where the loops are still settling, but never more than
    // a third of a short input.
    const size_t skip = std::min<size_t>(symbols.size() / 3, 16);
    std::vector<IqPoint> points;
    points.reserve(symbols.size() - skip);
    for (const IqPoint& p : symbols.subspan(skip))
        points.push_back(rotate_quarter(clamp_point(p, kSymbolLimit), rotation));

    EvmMer m;
    if (!points.empty()) {
        uint64_t sum = 0;
        for (const IqPoint& p : points) {
            const uint64_t ai = static_cast<uint64_t>(p.i < 0 ? -p.i : p.i);
            const uint64_t aq = static_cast<uint64_t>(p.q < 0 ? -p.q : p.q);
            sum += bpsk ? ai : (ai + aq) / 2;
        }
        m.amplitude = std::max<int64_t>(static_cast<int64_t>(sum / points.size()), 100);
    }
    const int64_t a = m.amplitude;
    uint64_t es = 0;
    uint64_t ps = 0;
    for (const IqPoint& p : points) {
        const int64_t ix = p.i < 0 ? -a : a;
        // For BPSK the ideal Q is 0, so everything left on that axis counts as error.
        const int64_t qx = bpsk ? 0 : (p.q < 0 ? -a : a);
        const uint64_t di = static_cast<uint64_t>(p.i > ix ? p.i - ix : ix - p.i);
        const uint64_t dq = static_cast<uint64_t>(p.q > qx ? p.q - qx : qx - p.q);
        es = saturating_add(es, di * di + dq * dq);
        ps = saturating_add(ps, static_cast<uint64_t>(ix * ix + qx * qx));
    }
    m.error_energy = std::max<uint64_t>(es, 1);
    m.ideal_energy = std::max<uint64_t>(ps, 1);
    m.evm_pct_x100 = evm_pct_x100_from_energies(m.error_energy, m.ideal_energy);
    m.mer_cdb = std::clamp(log10_ratio_cdb(m.ideal_energy, m.error_energy), 200, 3800);
    return m;
}

// Each round takes one strobe, corrects the timing from the raw samples, derotates, and corrects
// the carrier from the derotated point. The sync search and the quality figures come after the
// loop, since both need the complete symbol list. Empty input skips the loop and yields a report
// without lock.
ReceiverReport receive_blind(std::span<const IqPoint> samples, Modulation modulation) {
    ReceiverReport report;
    report.modulation = modulation;
    std::vector<IqPoint> s;
    s.reserve(samples.size());
    for (const IqPoint& p : samples) s.push_back(clamp_point(p, kSampleLimit));
    const int64_t n = static_cast<int64_t>(s.size());
    const bool bpsk = modulation == Modulation::Bpsk;

    if (!s.empty()) {
        const size_t max_symbols = std::max<size_t>(s.size() / 4, 1);
        int64_t mu = 48;      // strobe position, 1/256 sample
        int64_t theta = 0;    // carrier phase, milli-degrees
        int64_t freq = 0;     // frequency integrator, milli-degrees per symbol
        IqPoint prev = s[0];  // previous strobe, before derotation
        while (report.symbols.size() < max_symbols) {
            // Interpolation needs the sample after the strobe. This check also ends the loop at
            // once for a single sample.
            if ((mu >> 8) + 1 >= n) break;
            const IqPoint c = interpolate(s, mu);

            int64_t e = 0;
            if (!report.symbols.empty()) {
                // The point half a symbol back, 512 / 256 = 2 samples. At correct timing it sits
                // on the zero crossing between two opposite symbols, and its product with their
                // difference tells which way the strobe is off.
                const IqPoint mid = interpolate(s, std::max<int64_t>(mu - 512, 0));
                // Uses points before derotation: turning all three by the same angle leaves this
                // sum unchanged, so timing does not depend on the carrier phase.
                const int64_t num = 32 * ((c.i - prev.i) * mid.i + (c.q - prev.q) * mid.q);
                // The lower limit avoids a division by zero and keeps weak samples from causing
                // large corrections.
                const int64_t den = std::max<int64_t>(c.i * c.i + c.q * c.q, 1'000'000);
                e = std::clamp<int64_t>(num / den, -20, 20);
            }

            const CosSinQ14 cs = sincos_q14(-theta, kTurnMilliDeg);
            const IqPoint d{(cs.cos_q14 * c.i - cs.sin_q14 * c.q) >> 14, (cs.sin_q14 * c.i + cs.cos_q14 * c.q) >> 14};
            report.symbols.push_back(d);

            // Dividing by |I| + |Q| makes the phase error independent of signal strength; the
            // minimum of 1 covers a point at the origin.
            const int64_t den = std::max<int64_t>((d.i < 0 ? -d.i : d.i) + (d.q < 0 ? -d.q : d.q), 1);
            const int64_t err = bpsk ? 26000 * sign_of(d.i) * d.q / den
                                     : 20000 * (sign_of(d.i) * d.q - sign_of(d.q) * d.i) / den;
            // For BPSK and d = (12000, 1200), err is 26000 * 1200 / 13200 = 2363, so freq gains 28
            // * 2363 / 256 = 258 and theta gains the new freq plus 1384. The clamp limits the
            // tracked offset to 60 degrees per symbol.
            freq = std::clamp<int64_t>(freq + 28 * err / 256, -60000, 60000);
            theta = (theta + freq + 150 * err / 256) % kTurnMilliDeg;
            // The remainder of a negative theta is negative, so one turn is added to bring it back
            // into 0 to 359999.
            if (theta < 0) theta += kTurnMilliDeg;

            // Nominally four samples on; the timing error shifts that by at most 20 / 256 of a
            // sample.
            mu = mu - e + 1024;
            prev = c;
        }
    }

    SyncResult sync = search_sync(report.symbols, modulation);
    report.sync_found = sync.found;
    report.crc_ok = sync.crc_ok;
    report.payload = std::move(sync.payload);
    report.rotation = sync.rotation;
    // Uses the rotation found by the sync search, so that step has to come first.
    report.quality = measure_evm_mer(report.symbols, report.rotation, modulation);
    // A good CRC is not enough: the MER must also reach 7.00 dB.
    report.lock = report.crc_ok && report.quality.mer_cdb >= 700;
    return report;
}

ReceiverReport run_modem_receiver(Modulation modulation) {
    const std::vector<IqPoint> samples = modem_channel_samples(modulation);
    return receive_blind(samples, modulation);
}

// Ranks each index by the summed weights of its set bits and keeps the best 64. Index 3 scores 100
// + 119 = 219 and ranks below index 64 with 283.
std::array<uint8_t, 64> polar_information_set() {
    static constexpr uint32_t kWeights[7] = {100, 119, 141, 168, 200, 238, 283};
    std::array<std::pair<uint32_t, uint8_t>, 128> ranked{};
    for (uint32_t i = 0; i < 128; ++i) {
        uint32_t reliability = 0;
        for (uint32_t b = 0; b < 7; ++b)
            if (i >> b & 1) reliability += kWeights[b];
        ranked[i] = {reliability, static_cast<uint8_t>(i)};
    }
    // Largest reliability first, ties by the larger index.
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x > y; });
    std::array<uint8_t, 64> set{};
    for (size_t k = 0; k < set.size(); ++k) set[k] = ranked[k].second;
    // Back in ascending order, because message bit k goes to the k-th smallest index when encoding
    // and decoding.
    std::sort(set.begin(), set.end());
    return set;
}

std::array<uint8_t, 8> polar_message() {
    std::array<uint8_t, 8> msg{'Z', 'M', 'B', '1', 0xC3, 0x5A, 0x19, 0};
    // The last byte is a CRC-8 of the first seven, which the decoder checks in each trial that
    // passes the frozen positions.
    msg[7] = base::crc8_07(std::span<const uint8_t>(msg.data(), 7));
    return msg;
}

// Encodes the message, flips two code bits, then flips candidate bits back until the word decodes.
// The errors sit at candidate positions 0 and 2, so with c candidates the search succeeds at trial
// c + 3: one empty trial, c singles, then the pairs (0, 1) and (0, 2).
PolarReport run_polar_loopback() {
    PolarReport report;
    report.information_set = polar_information_set();
    const std::array<uint8_t, 8> msg = polar_message();
    std::array<bool, 128> is_info{};
    for (uint8_t idx : report.information_set) is_info[idx] = true;

    PolarWord u{};
    // Message bits go in high bit first; the other 64 positions stay 0 and serve as checks later.
    for (size_t k = 0; k < 64; ++k) u[report.information_set[k]] = (msg[k / 8] >> (7 - k % 8)) & 1;
    PolarWord received = polar_transform_128(u);

    // Channel: keys from the LCG stepped with increment 1, ordered ascending (ties by index).
    std::array<std::pair<uint32_t, uint8_t>, 128> keyed{};
    uint64_t r = 0xD1B54A32D192ED8FULL;
    for (uint32_t i = 0; i < 128; ++i) {
        keyed[i] = {static_cast<uint32_t>((lcg_next(r, 1) >> 48) % 240 + 120), static_cast<uint8_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t k = 0; k < report.candidates.size(); ++k) report.candidates[k] = keyed[k].second;
    // Taken from the same ranking as the candidates, so the search can reach both errors.
    report.injected = {keyed[0].second, keyed[2].second};
    for (uint8_t idx : report.injected) received[idx] ^= 1;

    auto decodes = [&](std::span<const size_t> flips) {
        PolarWord y = received;
        for (size_t f : flips) y[report.candidates[f]] ^= 1;
        // The transform is its own inverse, so applying it again recovers the input bits.
        const PolarWord v = polar_transform_128(y);
        // A 1 at a position that was sent as 0 proves that errors remain.
        for (size_t i = 0; i < 128; ++i)
            if (!is_info[i] && v[i] != 0) return false;
        std::array<uint8_t, 8> bytes{};
        for (size_t k = 0; k < 64; ++k)
            bytes[k / 8] = static_cast<uint8_t>((bytes[k / 8] << 1) | (v[report.information_set[k]] & 1));
        return base::crc8_07(std::span<const uint8_t>(bytes.data(), 7)) == bytes[7] &&
               std::equal(bytes.begin(), bytes.begin() + 7, msg.begin());
    };
    auto attempt = [&](std::vector<size_t> flips) {
        // Counts the successful trial too. The stored solution holds positions in the candidate
        // list, not code bit indices.
        ++report.trials;
        if (!decodes(flips)) return false;
        report.exact = true;
        report.solution.assign(flips.begin(), flips.end());
        return true;
    };

    // None, singles, pairs, triples, each in lexicographic order of candidate positions.
    constexpr size_t c = std::tuple_size_v<decltype(report.candidates)>;
    if (attempt({})) return report;
    for (size_t a = 0; a < c; ++a)
        if (attempt({a})) return report;
    for (size_t a = 0; a < c; ++a)
        for (size_t b = a + 1; b < c; ++b)
            if (attempt({a, b})) return report;
    for (size_t a = 0; a < c; ++a)
        for (size_t b = a + 1; b < c; ++b)
            for (size_t d = b + 1; d < c; ++d)
                if (attempt({a, b, d})) return report;
    return report;
}

namespace {

// A systematic code over GF(256) with Cauchy parity rows: packet p < k carries block p,
// packet p >= k carries sum over q of inv((p + offset) ^ (q + 1)) * block q. The packets
// not lost, in packet order, go to the solver; the solved blocks come back concatenated.
std::optional<std::vector<uint8_t>> cauchy_round_trip(std::span<const uint8_t> source, size_t k, size_t total,
                                                      size_t block_len, uint32_t offset, bool (*lost)(size_t)) {
    ByteRows coefficients;
    ByteRows payloads;
    // Stops at k surviving packets, as the solver uses no more. If fewer survive, the solver
    // returns nothing.
    for (size_t p = 0; p < total && coefficients.size() < k; ++p) {
        if (lost(p)) continue;
        std::vector<uint8_t> coef(k, 0);
        std::vector<uint8_t> data(block_len, 0);
        if (p < k) {
            coef[p] = 1;
            std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(p * block_len), block_len, data.begin());
        } else {
            for (size_t q = 0; q < k; ++q) {
                // The two XOR operands must never be equal, or the inverse of 0 would enter the
                // matrix. With k = 16 and offset 32 the parity side is 48 to 55 and the block side
                // 1 to 16; with k = 24 and offset 64 they are 88 to 95 and 1 to 24. Distinct
                // values on both sides make the parity rows solvable with whichever blocks are
                // missing.
                coef[q] = gf256_inv(static_cast<uint8_t>((p + offset) ^ (q + 1)));
                for (size_t j = 0; j < block_len; ++j) data[j] ^= gf256_mul(coef[q], source[q * block_len + j]);
            }
        }
        coefficients.push_back(std::move(coef));
        payloads.push_back(std::move(data));
    }
    return gf256_gauss_decode(std::move(coefficients), std::move(payloads), k, block_len);
}

}  // namespace

ErasureLoopback run_fountain_loopback() {
    std::vector<uint8_t> source(176);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((84 + 41 * i) % 256);
    constexpr size_t kDropped = 6;
    // Loses packets 0, 2, 4, 6, 8 and 10, which kDropped must match. The solver gets the ten
    // remaining source packets and parity packets 16 to 21.
    const auto solved = cauchy_round_trip(source, 16, 24, 11, 32, [](size_t p) { return p <= 10 && p % 2 == 0; });
    return {kDropped, solved.has_value() && base::blake3_digest(*solved) == base::blake3_digest(source)};
}

ErasureLoopback run_erasure_loopback() {
    std::vector<uint8_t> source(24);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((163 + 29 * i) % 256);
    constexpr size_t kErased = 8;
    // Exactly 24 of the 32 packets survive, as many as there are unknowns, so one further loss
    // would make this fail.
    const auto solved = cauchy_round_trip(source, 24, 32, 1, 64, [](size_t p) { return p < 8; });
    return {kErased, solved.has_value() && *solved == source};
}

// Sends eight chirp symbols through noise and reads each back as the strongest FFT bin. sf is held
// to 6 to 8, so there are 64 to 256 bins.
LoraReport run_lora_loopback(uint8_t sf) {
    static constexpr uint32_t kSymbols[8] = {17, 42, 73, 95, 108, 4, 61, 120};
    LoraReport report;
    report.sf = std::clamp<uint8_t>(sf, 6, 8);
    const int64_t n_bins = int64_t{1} << report.sf;
    const size_t size = static_cast<size_t>(n_bins);
    NoiseSource noise{kLoraNoiseSeed ^ report.sf, kLoraNoiseAmplitude};
    std::vector<int64_t> re(size);
    std::vector<int64_t> im(size);

    for (size_t k = 0; k < 8; ++k) {
        // At sf 6 the larger values wrap, for example 73 becomes 9; the wrapped value is the one
        // compared.
        const int64_t s = static_cast<int64_t>(kSymbols[k] % static_cast<uint32_t>(n_bins));
        report.symbols[k] = static_cast<uint32_t>(s);
        for (int64_t n = 0; n < n_bins; ++n) {
            const CosSinQ14 up = sincos_q14(n * (2 * s + n) - n * n_bins, 2 * n_bins);
            const int64_t ri = up.cos_q14 + noise.next();
            const int64_t rq = up.sin_q14 + noise.next();
            // The opposite chirp cancels the n * n and n * n_bins terms and leaves 2 * s * n out
            // of a turn of 2 * n_bins. That is a plain tone of s cycles, so symbol 17 peaks in bin
            // 17.
            const CosSinQ14 down = sincos_q14(n * n_bins - n * n, 2 * n_bins);
            // The product of two Q14 values has 28 fraction bits; shifting by 18 leaves a tone
            // amplitude of about 1024.
            re[static_cast<size_t>(n)] = (ri * down.cos_q14 - rq * down.sin_q14) >> 18;
            im[static_cast<size_t>(n)] = (ri * down.sin_q14 + rq * down.cos_q14) >> 18;
        }
        fft_q14(re, im, {FftWindow::rectangular, 0});

        size_t best = 0;
        int64_t best_power = -1;
        for (size_t b = 0; b < size; ++b) {
            const int64_t power = re[b] * re[b] + im[b] * im[b];
            // Starting from -1 lets bin 0 win when all powers are 0, and the strict comparison
            // keeps the lowest bin on a tie.
            if (power > best_power) {
                best_power = power;
                best = b;
            }
        }
        report.bins[k] = static_cast<uint32_t>(best);
        if (report.bins[k] == report.symbols[k]) ++report.correct;
    }
    return report;
}

// Only the LoRa part depends on sf; the other three are the same for each call.
CodingReport run_modem_coding(uint8_t sf) {
    return {run_polar_loopback(), run_fountain_loopback(), run_erasure_loopback(), run_lora_loopback(sf)};
}

bool modem_passed(bool lock, bool polar_exact, bool fountain_exact, bool erasure_exact, uint32_t lora_correct) {
    // The 8 is the number of symbols run_lora_loopback sends, so a single wrong bin fails the
    // modem.
    return lock && polar_exact && fountain_exact && erasure_exact && lora_correct == 8;
}

}  // namespace rf
