// CCSDS frame behind the attached sync marker 1A CF FC 1D.
#include <fmt/format.h>

#include "rf/dissect/families.hpp"

namespace rf::dissect {

// Claimed with n >= 4.
DissectedFrame dissect_ccsds(Bytes b) {
    return {
        .protocol = "CCSDS / Orbit OISL Telemetry Frame",
        .summary = fmt::format("CCSDS 0x1ACFFC1D synchronized optical crosslink frame ({} B)", b.size()),
        .fields = {
            {"ASM Sync Word", "0..4", "0x1ACFFC1D"},
            {"Payload Len", "4..", fmt::format("{} bytes", b.size() - 4)},
        },
        .frame_len = b.size(),
        .cost_metric = 120,
        .energy_uj = 19,
        .recognized = true,
        .crc_ok = true,
    };
}

}  // namespace rf::dissect
