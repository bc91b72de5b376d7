// The vector-signal-analyser and propagation line.
#include <gtest/gtest.h>

#include "rf/planning/vsa_prop.hpp"

namespace {
namespace vsa_prop_test {

// Each row checks the numeric fields as well as the text, because the terrain excess and its loss
// don't appear in the line. The coastal rows are the ones with a non-zero excess, and it lifts
// their excess loss from 110 to 640.
TEST(VsaProp, LinesOfEveryRow) {
    struct Case {
        std::string_view mod, env;
        int32_t excess, loss;
        std::string_view line;
    };
    // The last two rows show that an environment without a match still yields a report with a path
    // loss of 116.75 dB. Its text is copied into the line unchanged, so an empty one leaves two
    // spaces in a row.
    constexpr Case kCases[] = {
        {"qpsk", "coastal_itm", 7, 640, "VSA qpsk EVM=1.54% · Eye=88% · coastal_itm PathLoss=126.65 dB · MUF=19.6 MHz"},
        {"16qam", "urban_hata", 0, 110, "VSA 16qam EVM=3.08% · Eye=82% · urban_hata PathLoss=143.41 dB · MUF=19.6 MHz"},
        {"bpsk", "hf_skywave_nvis", 0, 110,
         "VSA bpsk EVM=1.09% · Eye=90% · hf_skywave_nvis PathLoss=102.55 dB · MUF=19.6 MHz"},
        {"ofdm64", "suburban_cost231", 0, 110,
         "VSA ofdm64 EVM=3.60% · Eye=79% · suburban_cost231 PathLoss=131.93 dB · MUF=19.6 MHz"},
        {"8psk", "coastal_itm", 7, 640, "VSA 8psk EVM=2.25% · Eye=85% · coastal_itm PathLoss=126.65 dB · MUF=19.6 MHz"},
        {"gfsk", "x", 0, 110, "VSA gfsk EVM=1.41% · Eye=89% · x PathLoss=116.75 dB · MUF=19.6 MHz"},
        {"psk31", "", 0, 110, "VSA psk31 EVM=1.41% · Eye=89% ·  PathLoss=116.75 dB · MUF=19.6 MHz"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        const rf::VsaPropReport r = rf::run_vsa_prop(c.mod, c.env);
        EXPECT_EQ(r.terrain_excess, c.excess);
        EXPECT_EQ(r.excess_loss_cdb, c.loss);
        EXPECT_EQ(r.line, c.line);
    }
}

// A name that differs in case or by a space isn't an error: it gets the fallback figures.
// Upper-case QPSK therefore reads 1.41 % instead of the 1.54 % of the exact name.
TEST(VsaProp, NamesMatchExactly) {
    // The command normalises; the library takes the text as it is.
    EXPECT_EQ(rf::run_vsa_prop("QPSK", "coastal_itm").evm_pct_x100, 141);
    // 116.75 dB is the figure of the unmatched environment; the exact name gives 126.65 dB.
    EXPECT_EQ(rf::run_vsa_prop("qpsk", " coastal_itm").path_loss_cdb, 11675);
}

}  // namespace vsa_prop_test
}  // namespace
