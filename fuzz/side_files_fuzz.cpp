// libFuzzer target: option texts through the antenna, link-budget and SCPI computations,
// as the commands read them (decimal literals, an 8-bit and a 32-bit integer), checking
// the invariants every input must keep.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/number_text.hpp"
#include "rf/checks/protected_band.hpp"
#include "rf/planning/antenna.hpp"
#include "rf/planning/link_budget.hpp"
#include "rf/units/frequency.hpp"
#include "rf/vna/scpi_script.hpp"

namespace {

// The next piece of the input up to a line feed.
std::string_view take_line(std::string_view& rest) {
    const size_t end = rest.find('\n');
    const std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const double freq_mhz = base::parse_decimal_literal(take_line(rest)).value_or(915.0);
    const double obstacle_m = base::parse_decimal_literal(take_line(rest)).value_or(8.0);
    const uint8_t elements = base::parse_unsigned<uint8_t>(take_line(rest)).value_or(5);
    const uint32_t distance_m = base::parse_unsigned<uint32_t>(take_line(rest)).value_or(1609);
    const uint8_t choice = size > 0 ? data[size - 1] : 0;

    const auto kind = static_cast<rf::AntennaKind>(choice % 6);
    const rf::AntennaDesign antenna = rf::design_antenna(kind, rf::mhz_to_khz(freq_mhz), elements);
    if (antenna.freq_khz < 100 || antenna.wavelength_mm < 1 || antenna.elements < 1 || antenna.elements > 12)
        __builtin_trap();
    const std::string deck = rf::antenna_nec_deck(antenna);
    if (!deck.starts_with("CM ") || !deck.ends_with("\nEN\n")) __builtin_trap();
    // Run for crashes only: any text is valid.
    (void)rf::antenna_summary(antenna);

    const rf::LinkProfile& profile = rf::LINK_PROFILES[choice % 6];
    const rf::LinkBudget budget = rf::compute_link_budget(profile, distance_m, rf::obstacle_dm_from_m(obstacle_m));
    if (budget.distance_m < 50 || budget.distance_m > 200000) __builtin_trap();
    if (budget.clearance_printed_pct < -200 || budget.clearance_printed_pct > 400) __builtin_trap();
    // A blocked path never reads as clear, however tall the obstacle.
    if (budget.obstacle_dm > 120 && budget.clearance_pct > 0) __builtin_trap();
    // Run for crashes only: any text is valid.
    (void)rf::link_budget_summary(budget);
    (void)rf::corridor_document(budget);

    const rf::ScpiSequence scpi = rf::build_scpi_sequence(static_cast<rf::ScpiRole>(choice % 3),
                                                          rf::mhz_to_khz(freq_mhz));
    // No script ever carries a protected-band centre.
    if (!scpi.refused && (scpi.centre_khz == 0 || rf::in_e0406_band(scpi.centre_hz))) __builtin_trap();
    if (!scpi.script.ends_with("\n")) __builtin_trap();
    return 0;
}
