// Antenna synthesis: integer element geometry in millimetres from the free-space
// wavelength, fixed figures of merit per kind, and the NEC-2 card deck of the geometry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rf {

enum class AntennaKind { DipoleHalfwave, MonopoleQuarter, YagiUda, HelicalAxial, PatchMicrostrip, OpticalAperture };

struct AntennaKindName {
    std::string_view key;
    AntennaKind value;
};

// The kind names as typed on the command line; anything else is the Yagi.
constexpr AntennaKindName ANTENNA_KINDS[] = {
    {"dipole_halfwave", AntennaKind::DipoleHalfwave},
    {"monopole_quarter", AntennaKind::MonopoleQuarter},
    {"yagi_uda", AntennaKind::YagiUda},
    {"helical_axial", AntennaKind::HelicalAxial},
    {"patch_microstrip", AntennaKind::PatchMicrostrip},
    {"optical_aperture", AntennaKind::OpticalAperture},
};

struct AntennaDesign {
    AntennaKind kind = AntennaKind::YagiUda;
    std::string_view title;
    uint32_t elements = 0;       // the printed element count
    uint64_t freq_khz = 0;       // at least 100
    uint32_t wavelength_mm = 0;  // at least 1
    int32_t gain_dbi_x10 = 0;
    uint32_t hpbw_deg = 0;
    int32_t front_to_back_db_x10 = 0;
    uint32_t impedance_ohm = 0;
    // Element geometry; 0 means the element is absent.
    uint32_t driven_mm = 0;
    uint32_t reflector_mm = 0;
    uint32_t director_mm = 0;
    uint32_t spacing_mm = 0;
};

// Geometry and figures for a kind at a frequency in kHz (raised to 100 kHz); the element
// count matters to the Yagi and the helix only.
AntennaDesign design_antenna(AntennaKind kind, uint64_t freq_khz, uint8_t elements);

// "{title} ({n} el @ {MHz} MHz): ... dBi gain · ... deg HPBW · ... dB F/B · ... Ohm", no line feed.
std::string antenna_summary(const AntennaDesign& design);

// The NEC-2 deck: comment cards, one wire card per element, excitation, frequency,
// radiation pattern and end cards, each line ended by a line feed.
std::string antenna_nec_deck(const AntennaDesign& design);

}  // namespace rf
