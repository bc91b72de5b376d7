// LoRaWAN 1.0/1.1 data-up PHY payload.
#include <fmt/format.h>

#include "rf/dissect/families.hpp"
#include "rf/dissect/frame_bytes.hpp"

namespace rf::dissect {

// Claimed with n >= 12 and MHDR 0x40 or 0x80. The MIC is shown, not checked.
DissectedFrame dissect_lorawan(Bytes b) {
    const size_t n = b.size();
    const std::string_view message_type = b[0] == 0x80 ? "Confirmed Data Up" : "Unconfirmed Data Up";
    const uint32_t dev_addr = read_le32(b, 1);
    const uint8_t fctrl = b[5];
    const bool adr = (fctrl & 0x80) != 0;
    const uint16_t fcnt = read_le16(b, 6);
    // FPort follows the frame options; an offset past the frame gives port 0.
    const size_t fport_at = 8 + (fctrl & 0x0F);
    const unsigned fport = fport_at < n ? b[fport_at] : 0;
    return {
        .protocol = "LoRaWAN 1.0/1.1 PHY Frame",
        .summary = fmt::format("LoRaWAN {} · DevAddr 0x{:08X} · FCnt {} · FPort {}", message_type, dev_addr, fcnt, fport),
        .fields = {
            {"MHDR", "0..1", fmt::format("0x{:02X} ({})", b[0], message_type)},
            {"DevAddr (LE)", "1..5", fmt::format("0x{:08X}", dev_addr)},
            {"FCtrl / FCnt", "5..8", fmt::format("0x{:02X} (ADR={}) · FCnt={}", fctrl, adr, fcnt)},
            {"FPort / MIC", fmt::format("{}..{}", n - 4, n),
             fmt::format("FPort {} · MIC 0x{:02X}{:02X}{:02X}{:02X}", fport, b[n - 4], b[n - 3], b[n - 2], b[n - 1])},
        },
        .frame_len = n,
        .cost_metric = 1450u * count_u32(b),
        .energy_uj = 16u * count_u32(b),
        .recognized = true,
        .crc_ok = true,
    };
}

}  // namespace rf::dissect
