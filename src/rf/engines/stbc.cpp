/*
 * Sends a tag frame as QPSK symbol pairs over a fixed 2x2 channel, each pair spread over two time
 * slots, and combines the four received values into one estimate per symbol. Signs of the
 * estimates give the bits, which are packed back into a frame whose CRC decides whether the run
 * succeeded. Mapping and repacking both work from the most significant bit down and must stay
 * matched.
 */
#include "rf/engines/stbc.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "rf/engines/tag_frame.hpp"

namespace rf {

namespace {

constexpr std::string_view kTag = "ZMSTBC2X";
constexpr int64_t kSymbolAmplitude = 256;
constexpr size_t kSymbols = 40;

// Exact complex integers: every product of the combiner stays far inside 64 bits
// (|h| < 2^8, |r| < 2^18).
struct Cx {
    int64_t re = 0;
    int64_t im = 0;
};
constexpr Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
constexpr Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
constexpr Cx operator-(Cx a) { return {-a.re, -a.im}; }
constexpr Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
constexpr Cx conj(Cx a) { return {a.re, -a.im}; }

// h11 is the deep-faded path (receive antenna 1 from transmit antenna 1).
constexpr Cx kH11{16, -8};
// Squared magnitudes are 320 for kH11 and 53316, 53136 and 55360 for the others, so the faded path
// supplies very little of the combined gain of 162132.
constexpr Cx kH12{210, 96};
constexpr Cx kH21{-180, 144};
constexpr Cx kH22{224, -72};

// Four symbols per byte, most significant bit pair first; the pair's high bit sets I.
std::array<Cx, kSymbols> map_qpsk(const TagFrame& frame) {
    std::array<Cx, kSymbols> s{};
    for (size_t k = 0; k < kSymbols; ++k) {
        // The shifts are 6, 4, 2, 0. Byte 0x5A holds the pairs 01, 01, 10, 10; its first symbol is
        // (+256, -256).
        const int pair = (frame[k / 4] >> (6 - 2 * (k % 4))) & 3;
        s[k] = {(pair & 2) ? -kSymbolAmplitude : kSymbolAmplitude, (pair & 1) ? -kSymbolAmplitude : kSymbolAmplitude};
    }
    return s;
}

// Bit pair of a combiner output: a component below 0 is a 1.
int decide(Cx y) { return (y.re < 0 ? 2 : 0) | (y.im < 0 ? 1 : 0); }

}  // namespace

StbcReport run_alamouti_stbc() {
    StbcReport report;
    const TagFrame sent = build_tag_frame(kTag);
    const auto s = map_qpsk(sent);

    TagFrame decoded{};
    for (size_t u = 0; u < kSymbols / 2; ++u) {
        const Cx s1 = s[2 * u];
        const Cx s2 = s[2 * u + 1];
        const auto ui = static_cast<int64_t>(u);
        // Repeatable disturbance from -50 to 50 in steps of 10; block 0 has nh = 30 and ni = 20.
        const int64_t nh = 10 * ((19 + 73 * ui) % 11) - 50;
        const int64_t ni = 10 * ((7 + 41 * ui) % 11) - 50;

        // Slot 1: antennas send s1, s2; slot 2: -conj(s2), conj(s1).
        const Cx r11 = kH11 * s1 + kH12 * s2 + Cx{64 * nh, 64 * ni};
        const Cx r12 = -(kH11 * conj(s2)) + kH12 * conj(s1) + Cx{48 * nh, -48 * ni};
        const Cx r21 = kH21 * s1 + kH22 * s2 + Cx{-40 * nh, 40 * ni};
        const Cx r22 = -(kH21 * conj(s2)) + kH22 * conj(s1) + Cx{40 * nh, -40 * ni};

        // The conjugated slot 2 values make the s2 terms cancel, leaving s1 times the sum of all
        // squared channel magnitudes; y2 does the same for s2. Each component is about 162132 *
        // 256 = 41.5 million, while the disturbance adds less than 2.5 million, so it cannot
        // change a sign.
        const Cx y1 = conj(kH11) * r11 + kH12 * conj(r12) + conj(kH21) * r21 + kH22 * conj(r22);
        const Cx y2 = conj(kH12) * r11 - kH11 * conj(r12) + conj(kH22) * r21 - kH21 * conj(r22);

        const int bits = (decide(y1) << 2) | decide(y2);
        // Each block yields four bits, s1 above s2; even blocks fill the high half of byte u / 2,
        // odd ones the low half.
        const int shift = (u % 2 == 0) ? 4 : 0;
        decoded[u / 2] = static_cast<uint8_t>(decoded[u / 2] | (bits << shift));

        // Only 16 blocks are kept, giving 32 values; the shift brings them to roughly +633 or
        // -633.
        if (u < 16) {
            report.constellation_i_32.push_back(static_cast<int32_t>(y1.re >> 16));
            report.constellation_i_32.push_back(static_cast<int32_t>(y2.re >> 16));
        }
    }

    TagFrameReading reading = read_tag_frame(decoded);
    report.stbc_crc16_valid = reading.crc_ok;
    report.ok = report.stbc_crc16_valid;
    // The tag is moved out of reading, so later text must use report.recovered_tag.
    report.recovered_tag = std::move(reading.tag);
    // Hashes the received bytes, not the sent ones, so a decoding error would change the receipt.
    report.blake3_receipt = base::blake3_hex(decoded);
    report.summary = fmt::format(
        "2x2 Alamouti STBC \u00b7 Order-4 Div \u00b7 Tag={} CRC={} (SISO={}) \u00b7 +{}.{} dB div gain",
        report.recovered_tag, report.stbc_crc16_valid ? "true" : "false", report.siso_crc16_valid ? "true" : "false",
        report.diversity_gain_db_x10 / 10, report.diversity_gain_db_x10 % 10);
    return report;
}

}  // namespace rf
