/*
 * Builds the observing-mode report and a separate, constant FITS header. A mode name selects a
 * carrier, which alone sets the maximum Doppler, while the PRN alone sets the Gold code chips. The
 * chips come from two 10-stage shift registers stepped together, with the PRN choosing which two
 * stages of the second one are mixed into the output.
 */
#include "rf/sensing/space_astro.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "rf/formats/fits.hpp"

namespace rf {
namespace {

struct Mode {
    std::string_view name;
    uint32_t carrier_khz;
};
constexpr Mode kModes[] = {
    {"meo_gnss_rtk", 1'575'420},
    {"hi_21cm_astro", 1'420'405},
    {"leo_cubesat_uhf", 437'250},
    {"leo_weather_apt", 137'100},
};
constexpr uint32_t kFallbackCarrierKhz = 137'100;

constexpr int kRtkCepMm = 14;
constexpr int kHiRmsMk = 2500;

// The two G2 stages (1-based) whose sum delays G2 for each PRN, 1..32.
constexpr std::array<std::array<int, 2>, 32> kPhaseSelectors = {{
    {2, 6}, {3, 7}, {4, 8}, {5, 9}, {1, 9},  {2, 10}, {1, 8}, {2, 9}, {3, 10}, {2, 3}, {3, 4},
    {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {1, 4},  {2, 5}, {3, 6}, {4, 7},  {5, 8}, {6, 9},
    {1, 3}, {4, 6}, {5, 7}, {6, 8}, {7, 9},  {8, 10}, {1, 6}, {2, 7}, {3, 8},  {4, 9},
}};

// Stage s (1..10) of a shift register held as bits 0..9.
int stage(uint32_t reg, int s) { return static_cast<int>(reg >> (s - 1) & 1); }

// One shift: the feedback enters stage 1, stage 10 falls out.
uint32_t shift_in(uint32_t reg, int feedback) { return ((reg << 1) | static_cast<uint32_t>(feedback)) & 0x3FF; }

}  // namespace

std::string gps_ca_chips(uint8_t prn) {
    // The clamp comes before the table lookup, so no PRN can index outside the 32 rows.
    const int index = std::clamp<int>(prn, 1, 32) - 1;
    const auto& select = kPhaseSelectors[static_cast<size_t>(index)];
    // Both registers start with all stages at 1; an all-zero register would feed back only zeros
    // and never leave that state.
    uint32_t g1 = 0x3FF;
    uint32_t g2 = 0x3FF;
    std::string chips;
    for (int chip = 0; chip < 32; ++chip) {
        // The chip is read before the registers shift. For PRN 1 the first chip is 1 ^ 1 ^ 1 = 1,
        // and the first five are 11001.
        const int out = stage(g1, 10) ^ stage(g2, select[0]) ^ stage(g2, select[1]);
        chips.push_back(out ? '1' : '0');
        const int f1 = stage(g1, 3) ^ stage(g1, 10);
        const int f2 = stage(g2, 2) ^ stage(g2, 3) ^ stage(g2, 6) ^ stage(g2, 8) ^ stage(g2, 9) ^ stage(g2, 10);
        g1 = shift_in(g1, f1);
        g2 = shift_in(g2, f2);
    }
    return chips;
}

SpaceAstroReport run_space_astro(std::string_view mode, uint8_t prn) {
    SpaceAstroReport r;
    // Clamped here as well, so that the stored and printed PRN is the one whose code is generated.
    r.prn = static_cast<uint8_t>(std::clamp<int>(prn, 1, 32));
    r.carrier_khz = kFallbackCarrierKhz;
    for (const auto& row : kModes)
        if (row.name == mode) r.carrier_khz = row.carrier_khz;
    // The first division drops to whole MHz: 1575420 gives 1575 * 1872 / 99 = 29781, where
    // multiplying first would give 29789.
    r.max_doppler_hz = r.carrier_khz / 1000 * 1872 / 99;
    r.chips = gps_ca_chips(r.prn);
    r.line = fmt::format("Space/GNSS ({}) · PRN {} Gold={} · RTK CEP={} mm · HI rms={} mK · Max Doppler +/-{} Hz", mode,
                         r.prn, std::string_view(r.chips).substr(0, 10), kRtkCepMm, kHiRmsMk, r.max_doppler_hz);
    return r;
}

// Line feeds go between the cards and none follows END, so a new card belongs before END together
// with its own line feed, and it lengthens the text by 81 bytes.
std::string fits_header_text() {
    std::string text;
    text += format_fits_card("SIMPLE", "T", "Conforms to NASA FITS 4.0 standard");
    text += '\n';
    text += format_fits_card("BITPIX", "-32", "32-bit spectrum bin array");
    text += '\n';
    text += format_fits_card("NAXIS", "1", "1D frequency/velocity axis");
    text += '\n';
    text += format_fits_card("NAXIS1", "32", "Number of spectrometer channels");
    text += '\n';
    text += format_fits_card("RESTFREQ", "1420405752.0", "HI 21-cm rest frequency (Hz)");
    text += '\n';
    text += format_fits_card("OBSERVER", "'ZORVIK-RUZA'", "ZorvikMesa Ruza 21cm radiometer");
    text += '\n';
    text += fmt::format("{:<80}", "END");
    return text;
}

}  // namespace rf
