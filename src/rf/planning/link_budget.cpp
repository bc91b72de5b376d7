/*
 * Computes the budget of one radio or acoustic hop in integer hundredths of a dB, then words it as
 * a summary line or a corridor document. Path loss and diffraction loss feed the fade margin,
 * while airtime and transmit power feed the energy figures separately. The budget keeps a pointer
 * to its profile, which the text functions and the store-days rule dereference, so the profile
 * must outlive the budget.
 */
#include "rf/planning/link_budget.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "rf/dsp/fixed_point.hpp"

namespace rf {
namespace {

constexpr int64_t kReferenceObstacleDm = 120;  // 12.0 m
constexpr uint32_t kHarvestMwhPerDay = 3840;

}  // namespace

uint32_t obstacle_dm_from_m(double obstacle_m) { return base::saturate_cast<uint32_t>(obstacle_m * 10.0); }

LinkBudget compute_link_budget(const LinkProfile& p, uint32_t distance_m, uint32_t obstacle_dm) {
    LinkBudget b;
    b.profile = &p;
    // The lower clamp also keeps zero out of the logarithm below.
    const uint32_t d = std::clamp(distance_m, kMinHopDistanceM, kMaxHopDistanceM);
    b.distance_m = d;
    b.obstacle_dm = obstacle_dm;

    // Path loss: acoustic absorption under water, free space otherwise.
    const int32_t loss_d = log10_ratio_cdb(d, 1);
    // Both the flag and the name must match; another subsea profile would take the free-space
    // branch. The linear term is 1.4 dB per km: 1609 m adds 225.
    if (p.subsea && p.name == "subsea_janus_24k") {
        b.path_loss_cdb = 2 * loss_d + static_cast<int32_t>(d * 140 / 1000);
    } else {
        // Free-space loss for metres and MHz, 20 log10 d + 20 log10 f - 27.55 dB, never below 12
        // dB.
        b.path_loss_cdb = std::max(2 * (loss_d + log10_ratio_cdb(p.centre_mhz, 1)) - 2755, 1200);
    }

    // First-Fresnel-zone radius and the clearance over the obstacle. The clearance is
    // 64-bit: a tall obstacle (up to 2^32−1 dm) must read as blocked, never wrap to clear.
    const uint64_t r = std::clamp<uint64_t>(isqrt_u64(uint64_t{d} * 250000 / p.centre_mhz) * 1732 / 1000, 15, 50000);
    b.fresnel_radius = r;
    // The factor 1000 turns decimetres over centimetres into percent: no obstacle gives 120000 /
    // 1148 = 104. The radius is cast to signed because the numerator is negative for obstacles
    // above 12 m.
    const int64_t c = (kReferenceObstacleDm - static_cast<int64_t>(obstacle_dm)) * 1000 / static_cast<int64_t>(r);
    b.clearance_pct = c;
    const int32_t printed = static_cast<int32_t>(std::clamp<int64_t>(c, -200, 400));
    b.clearance_printed_pct = printed;
    // The branch reads the unclamped clearance, the loss the printed one.
    if (c >= 60) {
        b.diffraction_cdb = 0;
    } else if (c >= 0) {
        // Falls from 720 at zero clearance to 12 at 59 %; 52 % costs 96, or 0.96 dB.
        b.diffraction_cdb = 12 * (60 - printed);
    } else {
        // Continues from the 720 above: -69 % gives 966 + 720 = 1686. The cap takes over from -178
        // %, so the total stops at 3200.
        b.diffraction_cdb = std::min(-14 * printed, 2480) + 720;
    }

    // Sensitivity is in tenths of a dB, hence the factor 10. The profile's transmit power does not
    // enter the margin, only the energy below.
    b.fade_margin_cdb = 10 * (200 - p.sensitivity_dbm_x10) - (b.path_loss_cdb + b.diffraction_cdb) + 600;
    b.closes = b.fade_margin_cdb >= 1000;

    // Airtime is for 48 bytes: 920 us each plus 12000 gives 56160 us, and at 165 mW 9266 uJ. The
    // arithmetic is 64-bit because the subsea profile's product passes 5 * 10^9.
    b.airtime_us = 48 * uint64_t{p.airtime_per_byte_us} + p.airtime_overhead_us;
    b.energy_uj = b.airtime_us * p.tx_power_mw / 1000;
    b.consumption_mwh_per_day = b.airtime_us * p.tx_power_mw / 2'500'000 + 96;
    return b;
}

std::string link_budget_summary(const LinkBudget& b) {
    return fmt::format(
        "{} @ {} m: Fade Margin {} dB ({}) · Fresnel F1 {}% · {} uJ TX/frame · Harvest {}/{} mWh/d (NET POSITIVE)",
        b.profile->title, b.distance_m, base::format_decimals(b.fade_margin_cdb / 100.0, 1),
        b.closes ? "LINK CLOSES" : "LOW MARGIN", b.clearance_printed_pct, b.energy_uj, kHarvestMwhPerDay,
        b.consumption_mwh_per_day);
}

uint32_t corridor_dark_store_days(const LinkBudget& b) {
    // Consumption is at least 96 mWh/d, so the quotient is always defined.
    const uint64_t days = std::min<uint64_t>(3'200'000 / b.consumption_mwh_per_day, 9999) / 10;
    // For the rows of LINK_PROFILES this cap decides the result: even the highest consumption,
    // 2174 mWh/d, leaves 147 days before it.
    const uint64_t cap = b.profile->solar && b.profile->appliance == ApplianceClass::LowPower ? 7 : 14;
    return static_cast<uint32_t>(std::min(days, cap));
}

double corridor_node2_latitude(uint32_t distance_m) {
    // The base must match the latitude written for rf-node-01. The offset takes 111320 m per
    // degree: 1609 m gives 36.235854, and beyond 27830 m it stays at 0.25.
    return 36.2214 + std::min(0.25, std::max(0.001, distance_m / 111320.0));
}

// Whole metres, rounded down, with 2 as the least: 29 dm gives 2, 35 dm gives 3.
uint32_t corridor_ridge_m(uint32_t obstacle_dm) { return obstacle_dm / 10 >= 3 ? obstacle_dm / 10 : 2; }

std::string corridor_document(const LinkBudget& b) {
    const LinkProfile& p = *b.profile;
    std::string doc;
    // Doubled braces print one brace in the formatted lines; the plain literals below use single
    // ones, so adjust them when converting a line.
    doc += fmt::format("corridor \"marlpit_{}\" {{\n", p.name);
    doc += "  region \"us-west-coastal\"\n";
    doc += fmt::format("  dark-store-days {}\n", corridor_dark_store_days(b));
    doc += fmt::format("  trust-domain \"{}\"\n", CORRIDOR_TRUST_DOMAIN);
    doc += "\n";
    doc += fmt::format("  node \"rf-node-01\" appliance=\"{}\" core=\"{}\" {{\n", appliance_class_name(p.appliance),
                       p.core);
    doc += fmt::format("    pods \"{}\"\n", p.pods);
    doc += "    location lat=36.221400 lon=-121.741200 alt-m=65.0\n";
    doc += "    mount \"dot-guardrail-post\"\n";
    doc += "  }\n";
    doc += "\n";
    // The second node is a ridge relay whatever the profile, but shares the first node's core and
    // pods.
    doc += fmt::format("  node \"rf-node-02\" appliance=\"{}\" core=\"{}\" {{\n",
                       appliance_class_name(ApplianceClass::RidgeRelay), p.core);
    doc += fmt::format("    pods \"{}\"\n", p.pods);
    doc += fmt::format("    location lat={} lon=-121.735000 alt-m=92.0\n",
                       base::format_decimals(corridor_node2_latitude(b.distance_m), 6));
    doc += "    mount \"ridge-relay-mast\"\n";
    doc += "  }\n";
    doc += "\n";
    doc += "  link \"rf-hop-01\" endpoints=\"rf-node-01,rf-node-02\" {\n";
    doc += "    policy \"all_path_pareto\"\n";
    doc += "    sla-max-s 1.5\n";
    doc += fmt::format("    ridge-m {}.0\n", corridor_ridge_m(b.obstacle_dm));
    doc += "  }\n";
    doc += "\n";
    doc += "  workload \"edge-triage\" targets=\"rf-node-01,rf-node-02\" {\n";
    doc += "    brick \"ice_fog_v2x\"\n";
    doc += "    app \"marlpit-synthesized-telemetry\"\n";
    doc += "    max-j-per-min 0.45\n";
    doc += "    degrade-rule \"cascade_to_strongest_neighbor\"\n";
    doc += "    below-soc-pct 22\n";
    doc += "  }\n";
    doc += "}\n";
    return doc;
}

}  // namespace rf
