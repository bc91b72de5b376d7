// ARINC 618 ACARS message: SOH, mode, registration, ack, label, block id, then the text
// between STX and the last ETX.
#include <fmt/format.h>

#include "base/text.hpp"
#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

DissectedFrame dissect_acars(Bytes b) {
    const size_t n = b.size();
    const std::string mode = byte_as_char(byte_at(b, 1));
    const std::string_view registration = base::trim_unicode(utf8_or(b, 2, 9, "UNKNOWN"));
    const uint8_t ack = byte_at(b, 9);
    const std::string_view label = utf8_or(b, 10, 12, "--");
    const std::string block = byte_as_char(byte_at(b, 12));

    // Text from just after the first STX up to the last ETX (or the end of the frame).
    // A frame without STX (never handed here by the entry) has its text start at n.
    size_t first_stx = 0;
    while (first_stx < n && b[first_stx] != 0x02) ++first_stx;
    const size_t text_begin = first_stx < n ? first_stx + 1 : n;
    size_t text_end = n;
    for (size_t i = n; i > 0; --i) {
        if (b[i - 1] == 0x03) {
            text_end = i - 1;
            break;
        }
    }
    const std::string_view message = utf8_or(b, text_begin, text_end, {});

    std::vector<FrameField> fields{
        {"Aircraft Reg", "2..9", std::string(registration)},
        {"Label / Block / ACK", "9..13", fmt::format("{} · Blk {} · 0x{:02X}", label, block, ack)},
        {"Message Text", fmt::format("{}..{}", text_begin, text_end), std::string(message)},
    };
    return family_result(
        "ARINC 618 VHF ACARS Aviation Datalink",
        fmt::format("ACARS Mode {} · Reg {} · Label {} · Msg \"{}\"", mode, registration, label, message),
        std::move(fields), b, per_byte(3333, b), 420, true);
}

}  // namespace rf::dissect
