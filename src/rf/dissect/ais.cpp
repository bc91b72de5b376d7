// NMEA AIS sentence (!AIVDM / !AIVDO): checksum over the raw bytes, then the six-bit
// armoured payload of the sixth comma-separated piece.
#include <fmt/format.h>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {
namespace {

struct NmeaChecksum {
    uint8_t x = 0;
    bool valid = false;
};

// XOR of the bytes between the leading "!" and the first "*", compared with the two hex
// digits after the "*". No "*" gives x = 0 and an invalid checksum.
NmeaChecksum nmea_checksum(Bytes b) {
    NmeaChecksum sum;
    size_t star = 0;
    while (star < b.size() && b[star] != '*') ++star;
    if (star == b.size()) return sum;
    for (size_t i = 1; i < star; ++i) sum.x ^= b[i];
    if (star + 2 < b.size()) {
        const int hi = base::hex_digit_value(static_cast<char>(b[star + 1]));
        const int lo = base::hex_digit_value(static_cast<char>(b[star + 2]));
        sum.valid = hi >= 0 && lo >= 0 && sum.x == hi * 16 + lo;
    }
    return sum;
}

// The sixth piece of the sentence split at ",", empty when there are fewer pieces or the
// sentence is not valid UTF-8.
std::string_view ais_payload(Bytes b) {
    const auto pieces = base::split_keep_empty(utf8_or(b, 0, b.size(), {}), ',');
    return pieces.size() >= 6 ? pieces[5] : std::string_view{};
}

// Six-bit values of the payload's first characters (code points), enough for bit 59.
struct SixBitPayload {
    static constexpr size_t kChars = 10;
    uint8_t values[kChars] = {};

    explicit SixBitPayload(std::string_view payload) {
        size_t i = 0;
        for (size_t k = 0; k < kChars && i < payload.size(); ++k) {
            const uint32_t c = next_code_point(payload, i);
            uint32_t v = c < 48 ? 0 : c - 48;
            if (v >= 41) v -= 8;
            values[k] = static_cast<uint8_t>(v & 0x3F);
        }
    }

    // Bits [first, first + count) read most significant bit first.
    uint32_t bits(size_t first, size_t count) const {
        uint32_t out = 0;
        for (size_t k = first; k < first + count; ++k) out = (out << 1) | ((values[k / 6] >> (5 - k % 6)) & 1u);
        return out;
    }

    // The payload is valid UTF-8 here, so the lead byte gives the sequence length.
    static uint32_t next_code_point(std::string_view s, size_t& i) {
        const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
        const uint8_t b0 = byte(i);
        size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3Fu);
        i += len;
        return cp;
    }
};

}  // namespace

DissectedFrame dissect_ais(Bytes b) {
    const NmeaChecksum sum = nmea_checksum(b);
    const SixBitPayload payload(ais_payload(b));
    const uint32_t type = payload.bits(0, 6);
    const uint32_t mmsi = payload.bits(8, 30);
    const uint32_t nav_status = payload.bits(38, 4);
    const uint32_t sog_x10 = payload.bits(50, 10);
    const std::string sog = fmt::format("{}.{}", sog_x10 / 10, sog_x10 % 10);

    std::vector<FrameField> fields{
        {"Message Type", "payload bit 0..6", fmt::format("Type {} (Position Report)", type)},
        {"MMSI Vessel ID", "payload bit 8..38", fmt::format("{:09}", mmsi)},
        {"Speed Over Ground", "payload bit 50..60", fmt::format("{} knots (Nav={})", sog, nav_status)},
        {"NMEA XOR Checksum", "tail", fmt::format("0x{:02X} ({})", sum.x, sum.valid ? "VALID" : "CHECK")},
    };
    return family_result(
        "ITU-R M.1371 Maritime AIS (!AIVDM)",
        fmt::format("AIS Msg #{} · MMSI {:09} · SOG {} kt · NavStatus {}", type, mmsi, sog, nav_status),
        std::move(fields), b, 26667, 20, sum.valid);
}

}  // namespace rf::dissect
