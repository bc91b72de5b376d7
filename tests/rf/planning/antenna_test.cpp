// Antenna geometry: the wavelength and the element lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rf/planning/antenna.hpp"

namespace {
namespace antenna_test {

// Lengths are whole millimetres, cut off rather than rounded. At 915000 kHz λ is 299792458 /
// 915000 = 327, and the Yagi's driven element is 327 · 473 / 1000 = 154.
TEST(Antenna, WavelengthAndGeometry) {
    struct Case {
        rf::AntennaKind kind;
        uint64_t freq_khz;
        uint8_t elements;
        // A 0 here is an asserted result, such as the dipole's reflector, not a column to skip.
        uint32_t lambda, elements_printed, driven, reflector, director, spacing;
    };
    // The highest frequency would truncate λ to 0, yet 1 is expected. The helical spacing
    // multiplies before it divides: 12 · 327 · 24 / 100 = 941, where twelve times the truncated 78
    // would give 936.
    constexpr Case kCases[] = {
        {rf::AntennaKind::YagiUda, 915000, 5, 327, 5, 154, 162, 144, 68},
        {rf::AntennaKind::YagiUda, 0, 5, 2997924, 5, 1418018, 1492966, 1325082, 629564},  // raised to 100 kHz
        {rf::AntennaKind::YagiUda, std::numeric_limits<uint64_t>::max(), 5, 1, 5, 0, 0, 0, 0},
        {rf::AntennaKind::DipoleHalfwave, std::numeric_limits<uint64_t>::max(), 5, 1, 2, 1, 0, 0, 0},
        {rf::AntennaKind::MonopoleQuarter, 915000, 5, 327, 1, 77, 0, 0, 81},
        {rf::AntennaKind::HelicalAxial, 915000, 12, 327, 12, 327, 268, 78, 941},
        {rf::AntennaKind::PatchMicrostrip, 915000, 5, 327, 1, 111, 170, 0, 10},
        {rf::AntennaKind::PatchMicrostrip, 5'000'000, 5, 59, 1, 20, 30, 0, 2},  // λ/30 = 1: spacing 2
        {rf::AntennaKind::OpticalAperture, 915000, 5, 327, 2, 48, 48, 120, 120},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.freq_khz);
        const rf::AntennaDesign d = rf::design_antenna(c.kind, c.freq_khz, c.elements);
        EXPECT_EQ(d.wavelength_mm, c.lambda);
        // The count asked for survives in the Yagi and helical rows; the other kinds report their
        // own 1 or 2.
        EXPECT_EQ(d.elements, c.elements_printed);
        EXPECT_EQ(d.driven_mm, c.driven);
        EXPECT_EQ(d.reflector_mm, c.reflector);
        EXPECT_EQ(d.director_mm, c.director);
        EXPECT_EQ(d.spacing_mm, c.spacing);
    }
}

}  // namespace antenna_test
}  // namespace
