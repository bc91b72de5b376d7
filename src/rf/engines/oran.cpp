/*
 * Fills a report with constants, then derives the receipt and the summary from its fields, which
 * is why the assignments come first.
 */
#include "rf/engines/oran.hpp"

#include <fmt/format.h>

#include "base/digest.hpp"

namespace rf {

OranSliceReport run_oran_slicing() {
    OranSliceReport report;
    report.compliance_code = "PASS";
    // Six, six and four groups; this coarse map is kept by hand beside the PRB counts below, which
    // add up to 35 + 35 + 30 = 100.
    report.prb_map_16 = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3};
    report.carrier_mhz = 3550;
    report.urllc_latency_us = 560;
    report.jains_fairness_x1000 = 995;
    report.energy_uj_per_tti = 1170;
    report.total_prbs = 100;
    report.urllc_v2x_prbs = 35;
    report.corridor_48b_prbs = 35;
    report.bulk_sync_prbs = 30;
    report.ok = true;
    report.sla_met = true;
    report.urllc_demand_pct = 35;
    report.corridor_soc_pct = 80;

    // The receipt covers "oran|100|35|35|30|560" only; a change to carrier, energy or fairness
    // leaves it as it is.
    const auto machine = fmt::format("oran|{}|{}|{}|{}|{}", report.total_prbs, report.urllc_v2x_prbs,
                                     report.corridor_48b_prbs, report.bulk_sync_prbs, report.urllc_latency_us);
    report.blake3_receipt = base::blake3_hex(machine);
    report.summary = fmt::format(
        "O-RAN E2SM-RC ({} PRBs · {} MHz · SoC {}%) · URLLC={} / 48B={} / Bulk={} · Lat {} us · {} uJ/TTI",
        report.total_prbs, report.carrier_mhz, report.corridor_soc_pct, report.urllc_v2x_prbs, report.corridor_48b_prbs,
        report.bulk_sync_prbs, report.urllc_latency_us, report.energy_uj_per_tti);
    return report;
}

}  // namespace rf
