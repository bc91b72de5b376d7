#include "rf/engines/isac.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/lcg.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/engines/tag_frame.hpp"

namespace rf {

namespace {

constexpr std::string_view kTag = "ZM6GISAC";
constexpr int64_t kTargetVelDms = -45;
constexpr int64_t kSymbolAmplitude = 11585;  // 1/sqrt(2) in Q14
constexpr size_t kElements = 256;            // 16 subcarriers x 16 symbols
constexpr size_t kFrameBits = 80;
constexpr uint32_t kCrlbMm = 636;

struct Complex {
    int64_t re = 0;
    int64_t im = 0;
};

// Phase rotation of resource element (subcarrier k, symbol m) for a target at range
// `range_dm` moving at `vel_dms`: range turns the phase across subcarriers, velocity
// across symbols.
struct Rotation {
    int64_t cs;
    int64_t sn;
};
Rotation channel_rotation(int64_t k, int64_t m, int64_t range_dm, int64_t vel_dms) {
    const auto [c1, s1] = sincos_q14(k * range_dm, 640);
    const auto [c2, s2] = sincos_q14(m * vel_dms, 320);
    return {(c2 * c1 - s2 * s1) >> 14, (s2 * c1 + c2 * s1) >> 14};
}

int frame_bit(const TagFrame& frame, size_t j) { return (frame[j / 8] >> (7 - j % 8)) & 1; }

Complex correlate(const std::array<Complex, kElements>& rx, int64_t range_dm, int64_t vel_dms) {
    Complex acc;
    for (size_t p = 0; p < kElements; ++p) {
        const auto [cs, sn] = channel_rotation(static_cast<int64_t>(p % 16), static_cast<int64_t>(p / 16), range_dm,
                                               vel_dms);
        acc.re += (cs * rx[p].re + sn * rx[p].im) >> 14;
        acc.im += (cs * rx[p].im - sn * rx[p].re) >> 14;
    }
    return acc;
}

uint64_t power(Complex c) { return static_cast<uint64_t>(c.re * c.re) + static_cast<uint64_t>(c.im * c.im); }

// What the receiver keeps of one pass of the frame through the channel: a vote per
// frame bit, the radar samples (data modulation removed) and the summed squared error
// of the equalised symbols.
struct ChannelPass {
    std::array<int32_t, kFrameBits> votes{};
    std::array<Complex, kElements> rx{};
    uint64_t error_sum = 0;
};

// Maps the frame's bits onto the grid as QPSK, passes them through the target's channel
// with seeded noise, equalises with the known channel and votes on each bit.
ChannelPass pass_through_channel(const TagFrame& frame, int64_t range) {
    ChannelPass pass;
    uint64_t state = 0x61C8864680997C15ULL ^ static_cast<uint64_t>(range);
    const auto noise = [&state]() { return (static_cast<int64_t>((lcg_next(state) >> 33) & 0xFF) * 595 - 76160) >> 7; };
    for (size_t p = 0; p < kElements; ++p) {
        const size_t bit_i = (2 * p) % kFrameBits;
        const size_t bit_q = (2 * p + 1) % kFrameBits;
        const int64_t i_sym = frame_bit(frame, bit_i) ? -kSymbolAmplitude : kSymbolAmplitude;
        const int64_t q_sym = frame_bit(frame, bit_q) ? -kSymbolAmplitude : kSymbolAmplitude;

        const auto [hr, hi] = channel_rotation(static_cast<int64_t>(p % 16), static_cast<int64_t>(p / 16), range,
                                               kTargetVelDms);
        const int64_t tr = (hr * i_sym - hi * q_sym) >> 14;
        const int64_t ti = (hi * i_sym + hr * q_sym) >> 14;
        const int64_t yr = tr + noise();
        const int64_t yi = ti + noise();

        // Equalise with the known channel, then vote on the two bits.
        const auto a = static_cast<int32_t>((yr * hr + yi * hi) >> 14);
        const auto b = static_cast<int32_t>((hr * yi - hi * yr) >> 14);
        pass.votes[bit_i] += a < 0 ? 1 : -1;
        pass.votes[bit_q] += b < 0 ? 1 : -1;
        const int64_t ea = a - i_sym;
        const int64_t eb = b - q_sym;
        pass.error_sum += static_cast<uint64_t>(ea * ea + eb * eb);

        // Radar sample: the received value with the data modulation removed.
        pass.rx[p].re = static_cast<int32_t>((yr * i_sym + yi * q_sym) >> 14);
        pass.rx[p].im = static_cast<int32_t>((yi * i_sym - yr * q_sym) >> 14);
    }
    return pass;
}

// The frame as voted, its CRC checked: the tag and the CRC verdict go into the report.
void decode_votes(const std::array<int32_t, kFrameBits>& votes, IsacReport& report) {
    TagFrame decoded{};
    for (size_t j = 0; j < kFrameBits; ++j) {
        if (votes[j] > 0) decoded[j / 8] = static_cast<uint8_t>(decoded[j / 8] | (0x80 >> (j % 8)));
    }
    TagFrameReading reading = read_tag_frame(decoded);
    report.comm_crc16_valid = reading.crc_ok;
    // A frame whose CRC fails is no success, whatever the sensing side found.
    report.ok = report.comm_crc16_valid;
    report.recovered_tag = std::move(reading.tag);
}

struct RangeVelocity {
    int64_t range_dm = 0;
    int64_t vel_dms = 0;
};

// The coarse 8 x 8 range-Doppler map into `map`; its peak, the first strictly greatest
// cell.
RangeVelocity map_range_doppler(const std::array<Complex, kElements>& rx, std::vector<int32_t>& map) {
    map.resize(64);
    int32_t best_cell = -1;
    RangeVelocity peak;
    for (int64_t v = 0; v < 8; ++v) {
        for (int64_t r = 0; r < 8; ++r) {
            const int64_t rg = 72 * r + 56;
            const int64_t dv = 35 * v - 123;
            const auto cell = static_cast<int32_t>(isqrt_u64(power(correlate(rx, rg, dv))) >> 4);
            map[static_cast<size_t>(8 * v + r)] = cell;
            if (cell > best_cell) {
                best_cell = cell;
                peak = {rg, dv};
            }
        }
    }
    return peak;
}

// The strongest of a 5 x 5 grid of steps around the coarse peak, kept in range.
RangeVelocity refine_peak(const std::array<Complex, kElements>& rx, RangeVelocity coarse) {
    constexpr std::array<int64_t, 5> kRangeSteps = {-32, -16, 0, 16, 32};
    constexpr std::array<int64_t, 5> kVelSteps = {-14, -7, 0, 7, 14};
    int64_t best_power = -1;
    RangeVelocity best;
    for (const int64_t dr : kRangeSteps) {
        const int64_t rr = std::clamp<int64_t>(coarse.range_dm + dr, 40, 600);
        for (const int64_t dd : kVelSteps) {
            const int64_t vv = std::clamp<int64_t>(coarse.vel_dms + dd, -140, 140);
            const auto p = static_cast<int64_t>(power(correlate(rx, rr, vv)) >> 16);
            if (p > best_power) {
                best_power = p;
                best = {rr, vv};
            }
        }
    }
    return best;
}

std::string isac_summary(const IsacReport& report) {
    const int32_t vel = report.est_vel_dms;
    const int32_t vel_abs = vel < 0 ? -vel : vel;
    return fmt::format(
        "ISAC 6G ({} SC) \u00b7 Range {}.{} m / Vel {}{}.{} m/s (CRLB {} mm) \u00b7 QPSK `{}` CRC={} (EVM {}.{}%)",
        report.subcarriers, report.est_range_dm / 10, report.est_range_dm % 10, vel < 0 ? "-" : "+", vel_abs / 10,
        vel_abs % 10, kCrlbMm, report.recovered_tag, report.comm_crc16_valid ? "true" : "false",
        report.evm_pct_x10 / 10, report.evm_pct_x10 % 10);
}

}  // namespace

std::string isac_machine_line(const IsacReport& report) {
    return fmt::format("isac|{}|{}|{}|{}|{}", report.est_range_dm, report.est_vel_dms,
                       report.comm_crc16_valid ? "true" : "false", report.evm_pct_x10, report.crlb_range_mm);
}

IsacReport run_isac_6g(uint32_t range_dm) {
    IsacReport report;
    const int64_t range = std::clamp<int64_t>(range_dm, 40, 600);
    report.target_range_dm_in = static_cast<uint32_t>(range);

    const ChannelPass pass = pass_through_channel(build_tag_frame(kTag), range);
    decode_votes(pass.votes, report);
    const RangeVelocity coarse = map_range_doppler(pass.rx, report.range_doppler_64);
    const RangeVelocity fine = refine_peak(pass.rx, coarse);
    report.est_range_dm = static_cast<uint32_t>(fine.range_dm);
    report.est_vel_dms = static_cast<int32_t>(fine.vel_dms);
    report.evm_pct_x10 = static_cast<uint32_t>(std::max<uint64_t>((isqrt_u64(pass.error_sum >> 8) * 1000) >> 14, 12));

    report.blake3_receipt = base::blake3_hex(isac_machine_line(report));
    report.summary = isac_summary(report);
    return report;
}

}  // namespace rf
