// frontier, vsa-prop, doa-radar and space-astro: option handling and the one printed
// line. The first three always end with status 0.
#include <gtest/gtest.h>

#include "support/run_exe.hpp"

namespace {
namespace one_line_reports_test {

using testsupport::run_cli;

// The arguments begin with the command name and go to run_cli as they are.
struct Case {
    std::vector<std::string> args;
    std::string line;  // without its line feed
};

// Checks the entire output, so a second line or a missing line feed fails too. Status 0 and an
// empty error stream are required for each case, which leaves no room here for a case that should
// fail.
void expect_lines(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.line + "\n");
        EXPECT_EQ(r.err, "");
    }
}

// Differs from kLdpc1 only in the iteration count. That count does not fall steadily as the SNR
// rises: 0 dB and the default 9 dB take 3 iterations, while 3 dB takes 1.
const std::string kLdpc3 = "Min-Sum LDPC: SYNDROME ZERO · Pre=2 err -> Post=0 err in 3 iters · 36 pJ/bit";
const std::string kLdpc1 = "Min-Sum LDPC: SYNDROME ZERO · Pre=2 err -> Post=0 err in 1 iters · 36 pJ/bit";
// The line at the default 9 dB. From 0 dB to 9 dB the rate goes from 1.40 to 3.20 and the
// resolution from 420 to 375 cm; 35 and 1e9 give one and the same line, so both figures level off.
const std::string kCsiDefault = "ISAC CSI: 3.20 bps/Hz · Passive Target Res 375 cm · 32 subcarriers active";

// Engine names are trimmed and matched without case. The SNR matters only to some engines:
// spiking_lif prints the same line at 40 dB as at the default. A joined --engine=isac_csi is just
// an unknown argument, so the decoder runs.
TEST(FrontierCommand, Lines) {
    expect_lines({
        {{"frontier"}, kLdpc3},                   // L = 30
        {{"frontier", "--snr-db", "3"}, kLdpc1},  // L = 10
        {{"frontier", "--snr-db", "0"}, kLdpc3},  // x = 10 but L = 8
        {{"frontier", "--snr-db", "-7.5"}, kLdpc3},
        {{"frontier", "--snr-db", "nan"}, kLdpc3},
        {{"frontier", "--snr-db", "inf"}, kLdpc3},                   // L = 73
        {{"frontier", "--snr-db", "3", "--snr-db", "abc"}, kLdpc3},  // not a number: 9.0
        {{"frontier", "--snr-db", "abc", "--snr-db", "3"}, kLdpc1},
        {{"frontier", "--snr-db", "3e-0"}, kLdpc1},
        {{"frontier", "--snr-db"}, kLdpc3},  // value option in the last place
        {{"frontier", "--engine", " Spiking_LIF "},
         "Spiking LIF: 8 wake spikes (V_th=220) · 18 pJ/spike · 42x standby reduction"},
        {{"frontier", "--engine", "spiking_lif", "--snr-db", "40"},
         "Spiking LIF: 8 wake spikes (V_th=220) · 18 pJ/spike · 42x standby reduction"},
        {{"frontier", "--engine", "balanced_ternary", "--snr-db", "1"},
         "Balanced-Ternary (0 MACs): peak=21 · PSL=14.3 dB · 24 pJ/bit"},
        {{"frontier", "--engine", "quantum_rydberg_qkd"},
         "Rydberg AT=2080 uV/m · BB84 QBER=3.5% PASS · SKR=520 bps/kpulse"},
        {{"frontier", "--engine", "isac_csi"}, kCsiDefault},
        {{"frontier", "--engine", "isac_csi", "--snr-db", "0"},
         "ISAC CSI: 1.40 bps/Hz · Passive Target Res 420 cm · 32 subcarriers active"},
        {{"frontier", "--engine", "isac_csi", "--snr-db", "35"},
         "ISAC CSI: 6.80 bps/Hz · Passive Target Res 280 cm · 32 subcarriers active"},
        {{"frontier", "--engine", "isac_csi", "--snr-db", "1e9"},
         "ISAC CSI: 6.80 bps/Hz · Passive Target Res 280 cm · 32 subcarriers active"},
        {{"frontier", "--engine", "warp_drive"}, kLdpc3},  // unknown engine: the decoder
        {{"frontier", "--engine=isac_csi"}, kLdpc3},       // no joined form
    });
}

// The modulation and environment are printed back trimmed and in lower case. The coding option is
// accepted but leaves the line as it was, and a trailing --mod without a value keeps qpsk.
TEST(VsaPropCommand, Lines) {
    const std::string qpsk_coastal = "VSA qpsk EVM=1.54% · Eye=88% · coastal_itm PathLoss=126.65 dB · MUF=19.6 MHz";
    expect_lines({
        {{"vsa-prop"}, qpsk_coastal},
        {{"vsa-prop", "--coding", "nrzi_diff"}, qpsk_coastal},
        {{"vsa-prop", "--mod", "16qam", "--env", "urban_hata"},
         "VSA 16qam EVM=3.08% · Eye=82% · urban_hata PathLoss=143.41 dB · MUF=19.6 MHz"},
        {{"vsa-prop", "--mod", "BPSK", "--env", "hf_skywave_nvis"},
         "VSA bpsk EVM=1.09% · Eye=90% · hf_skywave_nvis PathLoss=102.55 dB · MUF=19.6 MHz"},
        {{"vsa-prop", "--mod", "ofdm64", "--env", "suburban_cost231"},
         "VSA ofdm64 EVM=3.60% · Eye=79% · suburban_cost231 PathLoss=131.93 dB · MUF=19.6 MHz"},
        {{"vsa-prop", "--mod", " MSK ", "--env", "Lunar_Far_Side"},
         "VSA msk EVM=1.41% · Eye=89% · lunar_far_side PathLoss=116.75 dB · MUF=19.6 MHz"},
        {{"vsa-prop", "--mod"}, qpsk_coastal},
    });
}

// The azimuth is wrapped into 0 to 359 before use: -30 becomes 330 and 725 becomes 5. The estimate
// falls on multiples of 10, so a true 5 gives 0 and 45 gives 40.
TEST(DoaRadarCommand, Lines) {
    const std::string defaults =
        "5-Ch Coherent DoA est=130 deg (true=130 deg, PSL=3.6 dB) · PBR delay=79 us · Doppler=-30 Hz";
    // Two kinds of bad number part ways here. One that fits its type is limited: 2 elements become
    // 3, 9 become 8, and -200 m/s gives -80 Hz, two thirds of -120, as 120 gives 80. One that does
    // not fit falls back to the default: 300 elements give 5, and an azimuth of 40000 gives 130,
    // not the 40 that wrapping would yield.
    expect_lines({
        {{"doa-radar"}, defaults},
        {{"doa-radar", "--azimuth-deg", "-30", "--elements", "8", "--vel-mps", "120"},
         "8-Ch Coherent DoA est=330 deg (true=330 deg, PSL=3.6 dB) · PBR delay=79 us · Doppler=80 Hz"},
        {{"doa-radar", "--azimuth-deg", "725"},
         "5-Ch Coherent DoA est=0 deg (true=5 deg, PSL=3.5 dB) · PBR delay=79 us · Doppler=-30 Hz"},
        {{"doa-radar", "--azimuth-deg", "45"},
         "5-Ch Coherent DoA est=40 deg (true=45 deg, PSL=3.5 dB) · PBR delay=79 us · Doppler=-30 Hz"},
        {{"doa-radar", "--elements", "2"},
         "3-Ch Coherent DoA est=130 deg (true=130 deg, PSL=3.5 dB) · PBR delay=79 us · Doppler=-30 Hz"},
        {{"doa-radar", "--elements", "9", "--vel-mps", "-200"},
         "8-Ch Coherent DoA est=130 deg (true=130 deg, PSL=3.6 dB) · PBR delay=79 us · Doppler=-80 Hz"},
        {{"doa-radar", "--azimuth-deg", "40000"}, defaults},  // outside 16 bits: the default
        {{"doa-radar", "--azimuth-deg", "north"}, defaults},
        {{"doa-radar", "--elements", "300"}, defaults},  // outside 8 bits: the default
        {{"doa-radar", "--elements", "-5"}, defaults},   // unsigned: not a number
        {{"doa-radar", "--vel-mps", "40000"}, defaults},
        {{"doa-radar", "--vel-mps", "-60"},
         "5-Ch Coherent DoA est=130 deg (true=130 deg, PSL=3.6 dB) · PBR delay=79 us · Doppler=-40 Hz"},
    });
}

TEST(SpaceAstroCommand, Lines) {
    // Shared by all the modes below; only the Doppler figure after it changes with the mode.
    const std::string tail = " · RTK CEP=14 mm · HI rms=2500 mK · Max Doppler +/-";
    const std::string prn7 = "Space/GNSS (hi_21cm_astro) · PRN 7 Gold=1001011001" + tail + "26850 Hz";
    // PRN numbers that fit in 8 bits are limited to 1 to 32, so 0 gives 1 and 40 gives 32. Others,
    // such as -3, 256 or x, give the default 7, even after a valid 12. The ten Gold chips follow
    // the limited number: 0 prints the same chips as 1.
    expect_lines({
        {{"space-astro"}, prn7},
        {{"space-astro", "--prn", "1"}, "Space/GNSS (hi_21cm_astro) · PRN 1 Gold=1100100000" + tail + "26850 Hz"},
        {{"space-astro", "--prn", "0"}, "Space/GNSS (hi_21cm_astro) · PRN 1 Gold=1100100000" + tail + "26850 Hz"},
        {{"space-astro", "--prn", "40"}, "Space/GNSS (hi_21cm_astro) · PRN 32 Gold=1111001010" + tail + "26850 Hz"},
        {{"space-astro", "--prn", "-3"}, prn7},
        {{"space-astro", "--prn", "256"}, prn7},
        {{"space-astro", "--prn", "12", "--prn", "x"}, prn7},
        {{"space-astro", "--mode", " MEO_GNSS_RTK "},
         "Space/GNSS (meo_gnss_rtk) · PRN 7 Gold=1001011001" + tail + "29781 Hz"},
        {{"space-astro", "--mode", "leo_cubesat_uhf"},
         "Space/GNSS (leo_cubesat_uhf) · PRN 7 Gold=1001011001" + tail + "8263 Hz"},
        {{"space-astro", "--mode", "Deep_Space"}, "Space/GNSS (deep_space) · PRN 7 Gold=1001011001" + tail + "2590 Hz"},
    });
}

}  // namespace one_line_reports_test
}  // namespace
