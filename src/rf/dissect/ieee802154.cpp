// IEEE 802.15.4 data frame with short addresses and a compressed PAN identifier.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

// The FCS (the last two bytes) is shown, not checked.
DissectedFrame dissect_ieee802154(Bytes b) {
    const size_t n = b.size();
    const size_t fcs_at = n > 2 ? n - 2 : 0;
    const unsigned seq = byte_at(b, 2);
    const uint16_t pan = base::load_le16(b, 3);
    // The word at bytes 7..8 prints first, in the summary and in the field alike.
    const std::string route = fmt::format("0x{:04X} -> 0x{:04X}", base::load_le16(b, 7), base::load_le16(b, 5));
    return family_result(
        "IEEE 802.15.4 / Thread MAC Frame", fmt::format("802.15.4 Data · Seq #{} · PAN 0x{:04X} · {}", seq, pan, route),
        {
            {"Frame Control", "0..2", fmt::format("0x{:04X} (Data Short-Addr)", base::load_le16(b, 0))},
            {"Seq / PAN ID", "2..5", fmt::format("Seq {} · PAN 0x{:04X}", seq, pan)},
            {"Dst -> Src", "5..9", route},
            {"FCS", fmt::format("{}..{}", fcs_at, n), fmt::format("0x{:04X}", base::load_be16(b, fcs_at))},
        },
        b, 32u * (static_cast<uint32_t>(n) + 6u), per_byte(2, b) + 12u, true);
}

}  // namespace rf::dissect
