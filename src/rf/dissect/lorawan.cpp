// LoRaWAN 1.0/1.1 data-up PHY payload.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

// The MIC (the last four bytes) is shown, not checked.
DissectedFrame dissect_lorawan(Bytes b) {
    const size_t n = b.size();
    const size_t mic_at = n > 4 ? n - 4 : 0;
    const std::string_view message_type = byte_at(b, 0) == 0x80 ? "Confirmed Data Up" : "Unconfirmed Data Up";
    const uint32_t dev_addr = base::load_le32(b, 1);
    const uint8_t fctrl = byte_at(b, 5);
    const bool adr = (fctrl & 0x80) != 0;
    const uint16_t fcnt = base::load_le16(b, 6);
    // FPort follows the frame options; an offset past the frame gives port 0.
    const unsigned fport = byte_at(b, 8 + (fctrl & 0x0F));
    return family_result(
        "LoRaWAN 1.0/1.1 PHY Frame",
        fmt::format("LoRaWAN {} · DevAddr 0x{:08X} · FCnt {} · FPort {}", message_type, dev_addr, fcnt, fport),
        {
            {"MHDR", "0..1", fmt::format("0x{:02X} ({})", byte_at(b, 0), message_type)},
            {"DevAddr (LE)", "1..5", fmt::format("0x{:08X}", dev_addr)},
            {"FCtrl / FCnt", "5..8", fmt::format("0x{:02X} (ADR={}) · FCnt={}", fctrl, adr, fcnt)},
            {"FPort / MIC", fmt::format("{}..{}", mic_at, n),
             fmt::format("FPort {} · MIC 0x{:08X}", fport, base::load_be32(b, mic_at))},
        },
        b, per_byte(1450, b), per_byte(16, b), true);
}

}  // namespace rf::dissect
