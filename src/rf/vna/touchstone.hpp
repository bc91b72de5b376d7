// Touchstone analysis: S11 rows to reflection coefficient, return loss, VSWR and load
// impedance, and a two-element L-network that matches the row nearest a target frequency
// to the reference resistance; 2-port rows with gain, isolation and the Rollett factor;
// the match as a SPICE subcircuit. Integer arithmetic only; the texts alone format
// decimal figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rf/vna/touchstone_walk.hpp"

namespace rf {

// The two L-network topologies, and none when no row was accepted, each with the one text
// the system prints for it.
enum class LNetworkTopology : uint8_t { None, SeriesLShuntC, ShuntCSeriesArm };

inline constexpr std::string_view kLNetworkTopologyTexts[] = {"none", "Series Source L + Shunt Load C",
                                                              "Shunt Source C + Series Arm"};

constexpr std::string_view l_network_topology_text(LNetworkTopology topology) {
    return kLNetworkTopologyTexts[static_cast<size_t>(topology)];
}

// The series element of a designed L-network: its kind names it in the element text, and
// in the SPICE netlist it names the element and the value's unit letter.
enum class SeriesElement : uint8_t { None, Inductor, Capacitor };

struct SeriesElementText {
    std::string_view label;           // before the value in the element text
    std::string_view unit;            // after it
    std::string_view spice_name;      // the netlist element
    std::string_view spice_unit;      // the letter after its value
    std::string_view spice_fallback;  // the value when the element text holds none
};

// None has no texts: without a network nothing is printed from it.
inline constexpr SeriesElementText kSeriesElementTexts[] = {
    {"", "", "", "", ""},
    {"Series L", "nH", "L_series", "n", "8.2"},
    {"Series C", "pF", "C_series", "p", "4.7"},
};

constexpr const SeriesElementText& series_element_text(SeriesElement element) {
    return kSeriesElementTexts[static_cast<size_t>(element)];
}

// One accepted data row.
struct TouchstonePoint {
    uint64_t freq_khz = 0;  // at least 1
    int32_t gamma_re_x1000 = 0;
    int32_t gamma_im_x1000 = 0;
    int32_t s11_db_x100 = 0;  // 10*log10(|gamma|^2), a multiple of 10
    uint32_t vswr_x100 = 0;   // 100 .. 19900
    int32_t r_ohm_x100 = 0;   // at least 10
    int32_t x_ohm_x100 = 0;
    bool operator==(const TouchstonePoint&) const = default;
};

struct TouchstoneMatch {
    LNetworkTopology topology = LNetworkTopology::None;
    SeriesElement series_element = SeriesElement::None;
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
    int32_t matched_s11_db_x100 = 0;    // -3240 once a network is designed
    uint32_t matched_vswr_x100 = 9999;  // 105 once a network is designed
    bool valid = false;                 // at least one row was accepted
    bool operator==(const TouchstoneMatch&) const = default;
};

// Analyses a whole 1-port Touchstone text at target_khz. Never fails: rows that do not
// parse are skipped, and a text without a usable row gives the "none" result.
TouchstoneMatch analyze_touchstone_s1p(std::string_view text, uint64_t target_khz);

// A fixed-point complex value, each part x1000 and within +-32000.
struct ComplexMilli {
    int32_t re = 0;
    int32_t im = 0;
    bool operator==(const ComplexMilli&) const = default;
};

// One value pair of a row (each x1000, as parse_decimal_milli gives it): dB and angle,
// magnitude and angle (degrees), or real and imaginary part. Gains up to +30 dB survive
// (magnitudes up to 32.0), unlike the 1-port reader's reflection coefficients.
ComplexMilli touchstone_pair_to_complex(TouchstoneFormat format, int64_t a, int64_t b);

// One accepted 2-port row.
struct S2pRow {
    uint64_t freq_khz = 0;  // at least 1
    ComplexMilli s11;
    ComplexMilli s21;
    ComplexMilli s12;
    ComplexMilli s22;
    ComplexMilli s11_match;   // s11 with each part clamped to +-995, the load to match
    int32_t s11_db_x100 = 0;  // 10*log10(|S|^2) of the unclamped values
    int32_t s21_db_x100 = 0;
    int32_t s12_db_x100 = 0;
    bool operator==(const S2pRow&) const = default;
};

// The 2-port rows of a Touchstone text, in text order. Lines, comments and option lines
// are read as the 1-port reader reads them; a row needs nine numbers.
std::vector<S2pRow> read_touchstone_s2p_rows(std::string_view text);

// Rollett stability factor K x100 of a row, clamped to -999..9999, and whether the
// two-port is unconditionally stable (K >= 1 and |delta| < 1).
struct RollettFactor {
    int64_t k_x100 = 0;
    bool unconditionally_stable = false;
    bool operator==(const RollettFactor&) const = default;
};
RollettFactor rollett_factor(const S2pRow& row);

// The 2-port match report: the verdict of the row nearest target_khz, its L-network (of
// S11 at 50 ohm), the Pi and T suggestions and the SPICE netlist; a text without 2-port
// rows falls back to the 1-port analysis.
struct S2pMatchReport {
    std::string summary;
    std::string l_match;
    std::string pi_match;
    std::string t_match;
    std::string netlist;
    bool operator==(const S2pMatchReport&) const = default;
};
S2pMatchReport match_touchstone_s2p(std::string_view text, uint64_t target_khz);

// The 2-port match of a text fed in pieces of any size, as they arrive, in one walk that
// keeps the option state, the row counts and the nearest rows so far, never the rows or the
// text: match_touchstone_s2p is one feed and finish.
class S2pMatcher {
public:
    explicit S2pMatcher(uint64_t target_khz) : target_khz_(target_khz) {}
    // The next piece; it is read before feed returns.
    void feed(std::string_view piece);
    // The text has ended: the report of everything fed.
    [[nodiscard]] S2pMatchReport finish();

    // Once finished: the count of 2-port rows and the nearest of them, and the 1-port
    // analysis of the text without its every-point list (what the report is made from).
    uint64_t s2p_row_count() const { return s2p_row_count_; }
    const std::optional<S2pRow>& nearest_s2p_row() const { return nearest_s2p_row_; }
    const TouchstoneMatch& one_port_match() const { return one_port_match_; }

private:
    void take_rows();

    uint64_t target_khz_ = 0;
    TouchstoneWalker walker_;
    // The nearest 2-port row: its numbers, format and frequency, decoded when the text ends.
    uint64_t s2p_row_count_ = 0;
    TouchstoneRow nearest_s2p_;
    TouchstoneFormat nearest_s2p_format_ = TouchstoneFormat::MA;
    uint64_t nearest_s2p_khz_ = 0;
    // The nearest 1-port row, with the settings of its line.
    uint64_t s1p_row_count_ = 0;
    TouchstoneRow nearest_s1p_;
    TouchstoneSettings nearest_s1p_settings_;
    uint64_t nearest_s1p_khz_ = 0;
    // Once finished.
    std::optional<S2pRow> nearest_s2p_row_;
    TouchstoneMatch one_port_match_;
};

// The L-network match of the 1-port analysis as a six-line SPICE subcircuit with the pins
// in, out and gnd (the 50 ohm port at in, the load at out); a text without rows gives
// one comment line.
std::string write_spice_match_netlist(std::string_view text, uint64_t target_khz);

// The built-in 2-port sweep of a sub-GHz receive front end (SAW filter and LNA), 880 to
// 950 MHz in seven rows.
constexpr std::string_view BUILTIN_S2P_SWEEP =
    "! ZorvikMesa Sub-GHz SAW + Low-Noise Frontend 2-Port S-Parameter Sweep\n"
    "# MHZ S DB R 50\n"
    "880.0   -4.20   135.0    8.10   -45.0   -34.0   110.0   -9.80   120.0\n"
    "895.0   -6.80   118.0   13.40   -62.0   -36.5    95.0  -12.40   102.0\n"
    "908.0  -10.40   101.0   18.20   -78.0   -38.0    82.0  -15.90    88.0\n"
    "915.0  -14.60    84.0   19.80   -90.0   -39.2    74.0  -17.50    76.0\n"
    "922.0  -11.10    68.0   18.40  -104.0   -38.4    62.0  -15.20    61.0\n"
    "935.0   -5.90    48.0   11.60  -128.0   -35.0    45.0  -10.10    42.0\n"
    "950.0   -3.10    26.0    4.20  -152.0   -31.5    28.0   -6.40    22.0\n";

}  // namespace rf
