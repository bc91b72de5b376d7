// APRS beacon in an AX.25 UI frame.
#include <string>

#include <fmt/format.h>

#include "rf/dissect/families.hpp"
#include "rf/dissect/frame_bytes.hpp"

namespace rf::dissect {

// Claimed by the "APRS:" prefix or an 03 F0 pair in 16+ bytes. The information text
// is every printable ASCII byte of the whole frame, address bytes included.
DissectedFrame dissect_aprs(Bytes b) {
    std::string text;
    for (uint8_t x : b)
        if (x >= 32 && x <= 126) text.push_back(static_cast<char>(x));
    DissectedFrame f{
        .protocol = "APRS / AX.25 Telemetry Frame",
        .summary = fmt::format("AX.25 UI APRS beacon ({} B): {}", b.size(), text),
        .fields = {
            {"Protocol", "0..5", "AX.25 UI (0x03 0xF0)"},
        },
        .frame_len = b.size(),
        .cost_metric = 820u * count_u32(b),
        .energy_uj = 21u * count_u32(b),
        .recognized = true,
        .crc_ok = true,
    };
    f.fields.push_back({"Information Field", "5..", std::move(text)});
    return f;
}

}  // namespace rf::dissect
