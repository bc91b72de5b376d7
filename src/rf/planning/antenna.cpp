/*
 * Turns an antenna kind, a frequency and a requested element count into whole-millimetre geometry,
 * then renders the result as a one-line summary or a NEC-2 deck. Figures of merit come from a
 * table or a linear rule in the element count, while the lengths are fractions of the wavelength,
 * except for the optical kind, whose sizes are fixed. Both text functions read nothing but the
 * finished design, so a design has to be computed first. A length of 0 marks a wire the deck
 * leaves out.
 */
#include "rf/planning/antenna.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/number_text.hpp"

namespace rf {
namespace {

constexpr uint64_t kSpeedOfLightMmKhz = 299'792'458;  // mm·kHz: λ[mm] = c / f[kHz]
// The floor keeps the wavelength division away from zero and bounds the wavelength that the 32-bit
// products rely on.
constexpr uint64_t kMinFreqKhz = 100;

// The title views a string literal, so it stays valid in every copy of a design.
struct KindFigures {
    std::string_view title;
    uint32_t elements;
    int32_t gain_dbi_x10;
    uint32_t hpbw_deg;
    int32_t front_to_back_db_x10;
    uint32_t impedance_ohm;
};

KindFigures figures_of(AntennaKind kind, uint8_t requested) {
    switch (kind) {
        case AntennaKind::DipoleHalfwave:
            return {"Half-Ruza Resonant Dipole", 2, 22, 78, 0, 73};
        case AntennaKind::MonopoleQuarter:
            return {"Quarter-Ruza Ground-Plane Monopole", 1, 52, 45, 0, 36};
        case AntennaKind::HelicalAxial: {
            // Gain is linear in the clamped count: 4 gives 105 (10.5 dBi), 12 gives 177 (17.7
            // dBi).
            const uint32_t n = std::clamp<uint32_t>(requested, 4, 12);
            return {"Axial-Mode Helical RHCP Satcom", n, static_cast<int32_t>(9 * n + 69), 42, 160, 140};
        }
        case AntennaKind::PatchMicrostrip:
            return {"Microstrip Coastal Patch Array", 1, 68, 65, 140, 50};
        case AntennaKind::OpticalAperture:
            return {"1550 nm Orbital Inter-Tile Optical Telescope", 2, 320, 4, 300, 50};
        case AntennaKind::YagiUda:
            // The Yagi leaves the switch for the code below, which therefore also serves a value
            // outside the enumerators.
            break;
    }
    // A request of 0 counts as 3: gain 72 (7.2 dBi), beamwidth 62 degrees. At 10 elements the
    // beamwidth is 27; at 11 and 12 the floor of 24 decides.
    const uint32_t n = std::clamp<uint32_t>(requested, 3, 12);
    // HPBW: 77 - 5n never goes below 24 for n <= 12, but the floor is part of the rule.
    const uint32_t hpbw = static_cast<uint32_t>(std::max<int32_t>(77 - 5 * static_cast<int32_t>(n), 24));
    return {"Directional Yagi-Uda Corridor Beam", n, static_cast<int32_t>(14 * n + 30), hpbw, 180, 50};
}

// Half of a length in mm, in metres, never below 1 mm.
double half_length_m(uint32_t length_mm) { return std::max(length_mm / 2000.0, 0.001); }

}  // namespace

AntennaDesign design_antenna(AntennaKind kind, uint64_t freq_khz, uint8_t elements) {
    AntennaDesign d;
    d.kind = kind;
    d.freq_khz = std::max(freq_khz, kMinFreqKhz);
    // At most 2,997,924 mm, so every product below stays inside 32 bits.
    const uint32_t lambda = static_cast<uint32_t>(std::max<uint64_t>(kSpeedOfLightMmKhz / d.freq_khz, 1));
    d.wavelength_mm = lambda;

    // Copy the figures before the geometry switch: the helix case reads the clamped d.elements,
    // not the raw request.
    const KindFigures f = figures_of(kind, elements);
    d.title = f.title;
    d.elements = f.elements;
    d.gain_dbi_x10 = f.gain_dbi_x10;
    d.hpbw_deg = f.hpbw_deg;
    d.front_to_back_db_x10 = f.front_to_back_db_x10;
    d.impedance_ohm = f.impedance_ohm;

    switch (kind) {
        case AntennaKind::DipoleHalfwave:
            d.driven_mm = std::max<uint32_t>(lambda * 485 / 1000, 1);
            break;
        case AntennaKind::MonopoleQuarter:
            d.driven_mm = std::max<uint32_t>(lambda * 238 / 1000, 1);
            d.spacing_mm = lambda / 4;
            break;
        case AntennaKind::YagiUda:
            // Multiplying before dividing keeps the precision. At 915,000 kHz the wavelength is
            // 327 mm, giving driven 154, reflector 162, director 144 and spacing 68, all
            // truncated.
            d.driven_mm = lambda * 473 / 1000;
            d.reflector_mm = lambda * 498 / 1000;
            d.director_mm = lambda * 442 / 1000;
            d.spacing_mm = lambda * 21 / 100;
            break;
        case AntennaKind::HelicalAxial:
            d.driven_mm = lambda;
            d.reflector_mm = lambda * 82 / 100;
            d.director_mm = lambda * 24 / 100;
            // This is the 24 % step times the element count in one division: 327 mm and 4 elements
            // give 313, where 4 times the truncated 78 would give 312.
            d.spacing_mm = lambda * 24 * d.elements / 100;
            break;
        case AntennaKind::PatchMicrostrip:
            d.driven_mm = lambda * 34 / 100;
            d.reflector_mm = lambda * 52 / 100;
            // Quotients 0 to 2 all become 2, so the spacing is never 0; 327 mm gives 10.
            d.spacing_mm = lambda / 30 < 3 ? 2 : lambda / 30;
            break;
        case AntennaKind::OpticalAperture:
            d.driven_mm = 48;
            d.reflector_mm = 48;
            d.director_mm = 120;
            d.spacing_mm = 120;
            break;
    }
    return d;
}

std::string antenna_summary(const AntennaDesign& d) {
    return fmt::format("{} ({} el @ {} MHz): {} dBi gain · {} deg HPBW · {} dB F/B · {} Ohm", d.title, d.elements,
                       base::format_decimals(static_cast<double>(d.freq_khz) / 1000.0, 2),
                       base::format_decimals(d.gain_dbi_x10 / 10.0, 1), d.hpbw_deg,
                       base::format_decimals(d.front_to_back_db_x10 / 10.0, 1), d.impedance_ohm);
}

std::string antenna_nec_deck(const AntennaDesign& d) {
    // Three decimals of a MHz show every kHz of the frequency.
    const std::string mhz3 = base::format_decimals(static_cast<double>(d.freq_khz) / 1000.0, 3);
    auto m4 = [](double v) { return base::format_decimals(v, 4); };
    std::string deck = fmt::format("CM ZorvikMesa Ruza NEC-2 Geometry ({})\n", d.title);
    deck += fmt::format("CE {} elements @ {} MHz | Z0 {} Ohm\n", d.elements, mhz3, d.impedance_ohm);
    // Wires of 11 segments and 2 mm radius along y; the driven one centred at the origin.
    const std::string h = m4(half_length_m(d.driven_mm));
    deck += fmt::format("GW 1 11 0.0 -{} 0.0 0.0 {} 0.0 0.0020\n", h, h);
    const double s = std::max(d.spacing_mm / 1000.0, 0.01);
    // The reflector sits at x = -s and the directors at x = s, 2s and so on, with the driven wire
    // between them.
    if (d.reflector_mm != 0) {
        const std::string r = m4(half_length_m(d.reflector_mm));
        deck += fmt::format("GW 2 11 -{} -{} 0.0 -{} {} 0.0 0.0020\n", m4(s), r, m4(s), r);
    }
    // The count test matters because the subtraction below is unsigned: one element would wrap to
    // 4294967295 directors. Five elements give k = 1 to 3 and wire tags 3 to 5.
    if (d.director_mm != 0 && d.elements >= 3) {
        const std::string v = m4(half_length_m(d.director_mm));
        for (uint32_t k = 1; k <= d.elements - 2; ++k) {
            const std::string x = m4(s * k);
            deck += fmt::format("GW {} 11 {} -{} 0.0 {} {} 0.0 0.0020\n", k + 2, x, v, x, v);
        }
    }
    deck += "GE 0\n";
    // Excites segment 6 of wire 1, the middle of its 11 segments; change the segment count and
    // this number together.
    deck += "EX 0 1 6 0 1.0 0.0\n";
    deck += fmt::format("FR 0 1 0 0 {} 0.0\n", mhz3);
    // One polar angle of 90 degrees and 36 azimuths in steps of 10: a full circle in the plane of
    // the wires.
    deck += "RP 0 1 36 1000 90.0 0.0 0.0 10.0\n";
    deck += "EN\n";
    return deck;
}

}  // namespace rf
