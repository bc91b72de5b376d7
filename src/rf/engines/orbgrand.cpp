/*
 * Encodes a fixed message, turns it into soft values, inverts and weakens the least reliable ones,
 * and lets the guessing decoder look for the codeword. A separate calculation then derives
 * capacity and achievable rate from the requested code rate. The halves meet only in the report:
 * flips does not influence the bound, and rate_pct does not influence the decoding. The receipt is
 * taken last because its machine line reads results of both.
 */
#include "rf/engines/orbgrand.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "rf/dsp/fixed_point.hpp"

namespace rf {

namespace {

constexpr uint16_t kMessage = 48;
constexpr uint32_t kInfoBits = 384;
constexpr uint32_t kSnrDbX10 = 80;
constexpr uint8_t kMaxFlips = 16;
constexpr int kQueryBudget = 256;

// Syndrome value of each codeword position: data bits 0..10 at the non-power-of-two
// values, the four check bits at 1, 2, 4, 8, the overall parity bit at 0.
constexpr std::array<uint16_t, 16> kPosition = {3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 1, 2, 4, 8, 0};

// A flipped bit changes the syndrome by its position value and toggles the parity. The overall
// parity bit has value 0, so only the parity test can notice it.
bool is_codeword(uint16_t word) {
    uint16_t syndrome = 0;
    int parity = 0;
    for (int i = 0; i < 16; ++i) {
        if ((word >> i) & 1) {
            syndrome ^= kPosition[static_cast<size_t>(i)];
            parity ^= 1;
        }
    }
    return syndrome == 0 && parity == 0;
}

// Uses the low 11 message bits and ignores the rest. The check bits cancel the XOR of the data
// positions, and bit 15 makes the number of ones even. For message 48, bits 4 and 5 have values 9
// and 10, so t = 3, bits 11 and 12 are set, four ones need no parity bit, and the word is 0x1830.
uint16_t encode(uint16_t message) {
    uint16_t word = message & 0x7FF;
    uint16_t t = 0;
    for (int i = 0; i < 11; ++i) {
        if ((message >> i) & 1) t ^= kPosition[static_cast<size_t>(i)];
    }
    word |= static_cast<uint16_t>((t & 0xF) << 11);
    int parity = 0;
    for (int i = 0; i < 15; ++i) parity ^= (word >> i) & 1;
    word |= static_cast<uint16_t>(parity << 15);
    return word;
}

// Positions by ascending magnitude (exchange sort: ties keep the earlier position first).
std::array<size_t, 16> reliability_order(const std::array<int32_t, 16>& llr) {
    std::array<size_t, 16> order{};
    for (size_t i = 0; i < 16; ++i) order[i] = i;
    for (size_t a = 0; a < 16; ++a) {
        for (size_t b = a + 1; b < 16; ++b) {
            if (std::abs(llr[order[b]]) < std::abs(llr[order[a]])) std::swap(order[a], order[b]);
        }
    }
    return order;
}

struct Guess {
    // Starts at 1 because the hard decision is tested without going through the counting lambda.
    uint16_t queries = 1;
    bool found = false;
    uint16_t word = 0;
};

// Tests the hard decision, then flip patterns of the least reliable positions in
// ORBGRAND order (singles, pairs by rank sum, lexicographic triples) until a codeword
// turns up or 256 tests have been made.
Guess guess_noise(uint16_t y, const std::array<size_t, 16>& order) {
    Guess g;
    if (is_codeword(y)) {
        g.found = true;
        g.word = y;
        return g;
    }
    // Turns a reliability rank into a mask for the codeword bit at that rank; the loops below work
    // on ranks only.
    const auto bit = [&](size_t rank) { return static_cast<uint16_t>(1u << order[rank]); };
    const auto test = [&](uint16_t pattern) {
        // Checking before counting keeps queries at 256 or less; once the budget is spent, the
        // remaining patterns fail at once.
        if (g.queries >= kQueryBudget) return false;
        ++g.queries;
        const auto candidate = static_cast<uint16_t>(y ^ pattern);
        if (!is_codeword(candidate)) return false;
        g.found = true;
        g.word = candidate;
        return true;
    };
    for (size_t a = 0; a < 16; ++a) {
        if (test(bit(a))) return g;
    }
    // Rank sums run from 1 (ranks 0 and 1) up to 29 (ranks 14 and 15), so pairs of doubtful bits
    // are tried before pairs of reliable ones.
    for (size_t s = 1; s <= 30; ++s) {
        for (size_t a = 0; a < 15; ++a) {
            for (size_t b = a + 1; b < 16; ++b) {
                if (a + b == s && test(bit(a) | bit(b))) return g;
            }
        }
    }
    for (size_t a = 0; a < 8; ++a) {
        for (size_t b = a + 1; b < 10; ++b) {
            for (size_t c = b + 1; c < 12; ++c) {
                if (test(bit(a) | bit(b) | bit(c))) return g;
            }
        }
    }
    return g;
}

uint32_t abs_cdb(int32_t cdb) { return static_cast<uint32_t>(cdb < 0 ? -cdb : cdb); }

}  // namespace

std::string orbgrand_machine_line(const OrbgrandReport& report) {
    return fmt::format("orbgrand|{}|{}|{}|{}|{}|{}", report.message, report.rate_pct, kSnrDbX10, report.flips,
                       report.queries, report.ppv_rate_milli_bpcu);
}

OrbgrandReport run_orbgrand_ppv(uint8_t rate_pct, uint8_t flips) {
    OrbgrandReport report;
    report.rate_pct = std::clamp<uint8_t>(rate_pct, 25, 90);
    report.flips = std::min(flips, kMaxFlips);

    const uint16_t sent = encode(kMessage);
    std::array<int32_t, 16> llr{};
    for (int i = 0; i < 16; ++i) {
        // Magnitudes lie in 335..424, for example 335 + 528 % 90 = 413 at position 0. A negative
        // value stands for a 1 bit.
        const int32_t magnitude = 335 + (528 + 37 * i) % 90;
        llr[static_cast<size_t>(i)] = ((sent >> i) & 1) ? -magnitude : magnitude;
    }
    auto order = reliability_order(llr);
    // At least one position is corrupted, while report.flips keeps the 0 it was given.
    const int corrupted = std::max<int>(report.flips, 1);
    for (int k = 0; k < corrupted; ++k) {
        int32_t& v = llr[order[static_cast<size_t>(k)]];
        // The sign change makes the hard decision wrong; the division brings the magnitude to at
        // most 424 / 3 = 141, below every untouched value, so the wrong bits take the first ranks.
        v = -v / 3;
    }
    // Ranked again because the decoder must order the values as received, not as sent.
    order = reliability_order(llr);

    uint16_t y = 0;
    report.llr_abs_16.resize(16);
    for (size_t i = 0; i < 16; ++i) {
        if (llr[i] < 0) y = static_cast<uint16_t>(y | (1u << i));
        report.llr_abs_16[i] = std::abs(llr[i]);
    }
    const Guess g = guess_noise(y, order);
    report.queries = g.queries;
    report.decoded = g.found;
    // A found word need not be the sent one. With one flip, position 15 is wrong and query 2
    // repairs it. With three flips the parity is odd, so a single flip already reaches a different
    // codeword: decoded is true, ok is false.
    report.ok = g.found && g.word == sent;
    report.energy_pj_per_bit = 3u * g.queries + 12;

    // Finite-blocklength normal approximation at 8.0 dB for a 384-bit payload.
    const uint64_t n = std::max<uint64_t>(38400 / report.rate_pct, 392);
    const uint64_t snr = std::max<uint64_t>(db_x10_to_linear_x1000(kSnrDbX10), 50);
    // Hundredths of a decibel equal 1000 * log10, and 3.322 is log2(10), so this is log2(1 + SNR)
    // in thousandths of a bit. The absolute value drops the sign of the inverted ratio.
    const uint64_t capacity = uint64_t{abs_cdb(log10_ratio_cdb(1000, snr + 1000))} * 3322 / 1000;
    // S(S + 2) / (S + 1)^2 in thousandths; dividing the denominator by 1000 first sets that scale.
    const uint64_t dispersion = std::min<uint64_t>(snr * (snr + 2000) / ((snr + 1000) * (snr + 1000) / 1000), 1000);
    const uint64_t pen = isqrt_u64(dispersion * 2081 / n) * 3719 / 1000;
    const uint64_t log_term = uint64_t{abs_cdb(log10_ratio_cdb(1, n))} * 3322 / 1000;
    const uint64_t lt = std::min<uint64_t>(log_term / (2 * n), 50);
    // The penalty is subtracted only when smaller than the capacity, since an unsigned difference
    // would wrap.
    const uint64_t ppv = (capacity > pen ? capacity - pen : 0) + lt;

    report.blocklength_bits = static_cast<uint32_t>(n);
    report.capacity_milli_bpcu = static_cast<uint32_t>(capacity);
    report.ppv_rate_milli_bpcu = static_cast<uint32_t>(ppv);
    report.code_rate_milli_bpcu = static_cast<uint32_t>(uint64_t{kInfoBits} * 1000 / n);
    // The condition prevents both an unsigned wrap and a division by a zero capacity.
    report.gap_pct = capacity > ppv ? static_cast<uint8_t>(std::min<uint64_t>((capacity - ppv) * 100 / capacity, 99))
                                    : 0;
    report.rate_achievable = report.ppv_rate_milli_bpcu >= report.code_rate_milli_bpcu;

    report.blake3_receipt = base::blake3_hex(orbgrand_machine_line(report));
    report.summary = fmt::format(
        "ORBGRAND (16,11): flips={} -> {} queries ({}, {} pJ/bit) \u00b7 PPV R*={}.{:02} vs C={}.{:02} bpcu (-{}% @ "
        "{}b)",
        report.flips, report.queries, report.ok ? "EXACT" : "CHECK", report.energy_pj_per_bit, ppv / 1000,
        (ppv % 1000) / 10, capacity / 1000, (capacity % 1000) / 10, report.gap_pct, n);
    return report;
}

}  // namespace rf
