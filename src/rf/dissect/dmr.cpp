// ETSI DMR Tier II burst: colour code and slot, then target and source identifiers.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

// The sync field is fixed text because the recognition test has already matched those six bytes.
DissectedFrame dissect_dmr(Bytes b) {
    // Byte 6 holds two nibbles: 0x31 gives colour code 3 and slot 1.
    const unsigned colour_code = byte_at(b, 6) >> 4;
    const unsigned slot = byte_at(b, 6) & 0x0F;
    // Byte 7 is skipped. The two big-endian 24-bit identifiers end exactly at the 14-byte
    // recognition minimum; 04 D2 00 reads as 315904.
    const uint32_t target = base::load_be24(b, 8);
    const uint32_t source = base::load_be24(b, 11);

    std::vector<FrameField> fields{
        {"DMR Sync Pattern", "0..6", "0x755FD7DF75F7"},
        {"Color Code / Slot", "6..7", fmt::format("CC={} · TS{}", colour_code, slot)},
        {"Source -> Target ID", "8..14", fmt::format("{} -> {}", source, target)},
    };
    return family_result("ETSI TS 102 361 DMR Tier II Frame",
                         fmt::format("DMR CC={} · Slot={} · Src {} -> Dst {}", colour_code, slot, source, target),
                         std::move(fields), b, 30000, 68, true);
}

}  // namespace rf::dissect
