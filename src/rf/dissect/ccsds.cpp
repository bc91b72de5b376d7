// CCSDS frame behind the attached sync marker 1A CF FC 1D.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

DissectedFrame dissect_ccsds(Bytes b) {
    const size_t payload_len = b.size() > 4 ? b.size() - 4 : 0;
    return family_result("CCSDS / Orbit OISL Telemetry Frame",
                         fmt::format("CCSDS 0x1ACFFC1D synchronized optical crosslink frame ({} B)", b.size()),
                         {
                             {"ASM Sync Word", "0..4", "0x1ACFFC1D"},
                             {"Payload Len", "4..", fmt::format("{} bytes", payload_len)},
                         },
                         b, 120, 19, true);
}

}  // namespace rf::dissect
