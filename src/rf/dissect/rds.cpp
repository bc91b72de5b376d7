// FM RDS / RBDS group: PI code (with its North American call sign), group type and
// version, programme type, and one two-letter segment of the programme service name.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {
namespace {

// RBDS call-sign block: K from 0x1000, W from 21672, three base-26 letters after it.
std::string rds_pi_to_callsign(uint16_t pi) {
    if (pi < 0x1000 || pi > 0x994F) return fmt::format("PI-{:04X}", pi);
    const bool west = pi < 21672;
    const unsigned k = west ? pi - 4096u : pi - 21672u;
    return {west ? 'K' : 'W', static_cast<char>('A' + k / 676), static_cast<char>('A' + (k / 26) % 26),
            static_cast<char>('A' + k % 26)};
}

}  // namespace

DissectedFrame dissect_rds(Bytes b) {
    const uint16_t pi = base::load_be16(b, 4);
    const uint8_t block_b_high = byte_at(b, 6);
    const unsigned group_type = block_b_high >> 4;
    const char version = (block_b_high & 0x08) != 0 ? 'B' : 'A';
    const unsigned pty = ((block_b_high & 3u) << 3) | (byte_at(b, 7) >> 5);
    const std::string_view ps = utf8_or(b, 10, 12, "ZM");
    const std::string call = rds_pi_to_callsign(pi);

    std::vector<FrameField> fields{
        {"PI / Callsign", "4..6", fmt::format("0x{:04X} ({})", pi, call)},
        {"Group / PTY", "6..8", fmt::format("{}{} · PTY {}", group_type, version, pty)},
        {"PS Name Segment", "10..12", std::string(ps)},
    };
    return family_result(
        "IEC 62106 FM RDS / RBDS 104-bit Group",
        fmt::format("RDS Group {}{} · Call {} (0x{:04X}) · PTY {} · PS \"{}\"", group_type, version, call, pi, pty, ps),
        std::move(fields), b, 87600, 12, true);
}

}  // namespace rf::dissect
