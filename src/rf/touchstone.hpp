// Touchstone 1-port analysis: S11 rows to reflection coefficient, return loss, VSWR and
// load impedance, and a two-element L-network that matches the row nearest a target
// frequency to the reference resistance. Integer arithmetic only; the summary alone
// formats decimal figures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

// Value format of the rows, as an option line selects it.
enum class TouchstoneFormat { DB, MA, RI };

// One accepted data row.
struct TouchstonePoint {
    uint64_t freq_khz = 0;       // at least 1
    int32_t gamma_re_x1000 = 0;
    int32_t gamma_im_x1000 = 0;
    int32_t s11_db_x100 = 0;     // 10*log10(|gamma|^2), a multiple of 10
    uint32_t vswr_x100 = 0;      // 100 .. 19900
    int32_t r_ohm_x100 = 0;      // at least 10
    int32_t x_ohm_x100 = 0;
    bool operator==(const TouchstonePoint&) const = default;
};

struct TouchstoneMatch {
    std::string topology;        // "Series Source L + Shunt Load C", "Shunt Source C + Series Arm" or "none"
    std::string shunt_text;
    std::string series_text;
    std::vector<TouchstonePoint> points;  // every accepted row, in text order
    std::string summary;
    uint64_t point_count = 0;
    // The point nearest the target (the target itself and the figures below when no row was accepted).
    uint64_t freq_khz = 0;
    int32_t s11_db_x100 = 0;
    uint32_t vswr_x100 = 9999;
    int32_t r_ohm_x100 = 0;
    int32_t x_ohm_x100 = 0;
    int32_t matched_s11_db_x100 = 0;   // -3240 once a network is designed
    uint32_t matched_vswr_x100 = 9999; // 105 once a network is designed
    bool valid = false;                // at least one row was accepted
    bool operator==(const TouchstoneMatch&) const = default;
};

// Analyses a whole 1-port Touchstone text at target_khz. Never fails: rows that do not
// parse are skipped, and a text without a usable row gives the "none" result.
TouchstoneMatch analyze_touchstone_s1p(std::string_view text, uint64_t target_khz);

}  // namespace rf
