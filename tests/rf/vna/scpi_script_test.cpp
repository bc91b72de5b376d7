// SCPI sequences: the band test on the centre in kHz and the centre in Hz.
#include <gtest/gtest.h>

#include <limits>

#include "rf/vna/scpi_script.hpp"

namespace {
namespace scpi_script_test {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Both edges, 824000 and 894000 kHz, belong to the refused band. A refused sequence must carry no
// commands at all, so nothing can be sent from it by mistake.
TEST(ScpiScript, BandEdgesInKhz) {
    struct Case {
        uint64_t khz;
        bool refused;
    };
    constexpr Case kCases[] = {{823999, false}, {824000, true}, {859000, true}, {894000, true}, {894001, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.khz);
        const rf::ScpiSequence s = rf::build_scpi_sequence(rf::ScpiRole::SpectrumCfar, c.khz);
        EXPECT_EQ(s.refused, c.refused);
        EXPECT_EQ(s.commands.size(), c.refused ? 0u : 9u);
    }
    EXPECT_EQ(rf::kScpiRefusal.size(), 76u);
}

TEST(ScpiScript, CentreInHzSaturates) {
    struct Case {
        uint64_t khz, centre_khz, hz;
    };
    // kMax / 1000 is the last kilohertz value whose product with 1000 fits 64 bits; one more must
    // saturate. The wrapped 824,448,384 Hz would lie inside the refused band although the request
    // in kHz is far above it, which is why the band is tested in kHz. A centre of 0 is raised to 1
    // kHz.
    constexpr Case kCases[] = {
        {0, 1, 1000},
        {915000, 915000, 915000000},
        {kMax / 1000, kMax / 1000, kMax / 1000 * 1000},
        {kMax / 1000 + 1, kMax / 1000 + 1, kMax},
        {18446744074534000u, 18446744074534000u, kMax},  // would wrap to 824,448,384 Hz
        {kMax, kMax, kMax},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.khz);
        const rf::ScpiSequence s = rf::build_scpi_sequence(rf::ScpiRole::SiggenAwgn, c.khz);
        EXPECT_FALSE(s.refused);
        EXPECT_EQ(s.centre_khz, c.centre_khz);
        EXPECT_EQ(s.centre_hz, c.hz);
        // The command must carry the saturated value too, since this text is what sets the
        // frequency.
        EXPECT_EQ(s.commands.at(1), ":SOUR:FREQ:CW " + std::to_string(c.hz));
    }
}

}  // namespace scpi_script_test
}  // namespace
