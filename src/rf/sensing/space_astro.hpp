// Space and GNSS observing modes: the GPS C/A Gold code of a satellite, fixed RTK and
// radiometer figures, the maximum Doppler of the mode's carrier, and the FITS header of
// the hydrogen-line spectrometer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rf {

// The first 32 chips of the C/A code of PRN 1..32 as "0" and "1" characters; a PRN of 0
// counts as 1 and one above 32 as 32.
std::string gps_ca_chips(uint8_t prn);

struct SpaceAstroReport {
    uint8_t prn = 0;  // 1..32
    uint32_t carrier_khz = 0;
    uint32_t max_doppler_hz = 0;
    std::string chips;  // 32 chips
    std::string line;
};

// The mode name as the user gave it, already trimmed and lower-cased; an unknown mode
// takes the weather-satellite carrier and is printed as it is.
SpaceAstroReport run_space_astro(std::string_view mode, uint8_t prn);

// Seven 80-byte cards joined by line feeds, no block padding: 566 bytes.
std::string fits_header_text();

}  // namespace rf
