// VITA-49.2 IF data packet with stream identifier, as the system's own streams send it.
#include <algorithm>

#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

// Header word, stream identifier, integer timestamp, then 32-bit I/Q sample words.
DissectedFrame dissect_vrt(Bytes b) {
    const size_t n = b.size();
    const uint32_t stream_id = base::load_be32(b, 4);
    const uint32_t utc_s = base::load_be32(b, 8);
    const size_t pairs = n > 12 ? (n - 12) / 4 : 0;
    // The airtime and energy models count at least one word; their products wrap.
    const uint32_t words = std::max<uint32_t>(static_cast<uint32_t>(pairs), 1);
    return family_result(
        "VITA-49.2 (VRT) IF Data Stream",
        fmt::format("VITA-49 VRT IF Data · Stream 0x{:08X} · UTC {} · {} I/Q pairs", stream_id, utc_s, pairs),
        {
            {"VRT Header", "0..4", fmt::format("0x{:08X} (IF+SID+UTC)", base::load_be32(b, 0))},
            {"Stream ID", "4..8", fmt::format("0x{:08X}", stream_id)},
            {"UTC Timestamp", "8..12", fmt::format("{} s", utc_s)},
            {"I/Q Sample Words", fmt::format("12..{}", n), fmt::format("{} complex ci16 pairs", pairs)},
        },
        b, 4u * words, 2u * words, n % 4 == 0);
}

}  // namespace rf::dissect
