// VITA-49.2 IF data packet with stream identifier, as the system's own streams send it.
#include <algorithm>

#include <fmt/format.h>

#include "rf/dissect/families.hpp"
#include "rf/dissect/frame_bytes.hpp"

namespace rf::dissect {

// Claimed with n >= 16: header word, stream identifier, integer timestamp, then
// 32-bit I/Q sample words.
DissectedFrame dissect_vrt(Bytes b) {
    const uint32_t stream_id = read_be32(b, 4);
    const uint32_t utc_s = read_be32(b, 8);
    const size_t pairs = (b.size() - 12) / 4;
    // The airtime and energy models count at least one word.
    const uint32_t words = std::max<uint32_t>(static_cast<uint32_t>(pairs), 1);
    return {
        .protocol = "VITA-49.2 (VRT) IF Data Stream",
        .summary = fmt::format("VITA-49 VRT IF Data · Stream 0x{:08X} · UTC {} · {} I/Q pairs", stream_id, utc_s, pairs),
        .fields = {
            {"VRT Header", "0..4", fmt::format("0x{:02X}{:02X}{:02X}{:02X} (IF+SID+UTC)", b[0], b[1], b[2], b[3])},
            {"Stream ID", "4..8", fmt::format("0x{:08X}", stream_id)},
            {"UTC Timestamp", "8..12", fmt::format("{} s", utc_s)},
            {"I/Q Sample Words", fmt::format("12..{}", b.size()), fmt::format("{} complex ci16 pairs", pairs)},
        },
        .frame_len = b.size(),
        .cost_metric = 4u * words,
        .energy_uj = 2u * words,
        .recognized = true,
        .crc_ok = b.size() % 4 == 0,
    };
}

}  // namespace rf::dissect
