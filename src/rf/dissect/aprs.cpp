// APRS beacon in an AX.25 UI frame.
#include <string>

#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

// The information text is every printable ASCII byte of the whole frame, address bytes
// and the 03 F0 pair included (they are not separated out).
DissectedFrame dissect_aprs(Bytes b) {
    std::string text;
    for (uint8_t x : b)
        if (x >= 32 && x <= 126) text.push_back(static_cast<char>(x));
    std::string summary = fmt::format("AX.25 UI APRS beacon ({} B): {}", b.size(), text);
    return family_result("APRS / AX.25 Telemetry Frame", std::move(summary),
                         {
                             {"Protocol", "0..5", "AX.25 UI (0x03 0xF0)"},
                             {"Information Field", "5..", std::move(text)},
                         },
                         b, per_byte(820, b), per_byte(21, b), true);
}

}  // namespace rf::dissect
