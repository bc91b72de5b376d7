// O-RAN E2SM-RC radio-resource allocation: 100 PRBs of a 3550 MHz carrier shared by the
// URLLC V2X, corridor-telemetry and bulk-sync slices. A fixed scenario without inputs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rf {

struct OranSliceReport {
    std::string compliance_code;
    std::array<uint8_t, 16> prb_map_16{};  // slice of each PRB group: 1 URLLC V2X, 2 corridor 48 B, 3 bulk sync
    std::string blake3_receipt;
    std::string summary;
    uint32_t carrier_mhz = 0;
    uint32_t urllc_latency_us = 0;
    uint32_t jains_fairness_x1000 = 0;
    uint32_t energy_uj_per_tti = 0;
    uint16_t total_prbs = 0;
    uint16_t urllc_v2x_prbs = 0;
    uint16_t corridor_48b_prbs = 0;
    uint16_t bulk_sync_prbs = 0;
    bool ok = false;
    bool sla_met = false;
    uint8_t urllc_demand_pct = 0;
    uint8_t corridor_soc_pct = 0;
};

OranSliceReport run_oran_slicing();

}  // namespace rf
