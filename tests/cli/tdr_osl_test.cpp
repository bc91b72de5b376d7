// The tdr-osl command: options, fallbacks and the printed summary.
#include <gtest/gtest.h>

#include "support/run_exe.hpp"

namespace {
namespace tdr_osl_test {

using testsupport::run_cli;

TEST(TdrOslCommand, Summaries) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string water_on =
        "OSL=ON · VF=66% · Fault=415 cm (4.15 m) @ 22.4 Ohm · VSWR 2.27:1 (raw 2.55:1) · "
        "Capacitive Water Ingress in Jacket (-22 Ohm dip)\n";
    const Case kCases[] = {
        {{}, water_on},
        {{"--vf", "300"}, water_on},              // above 8 bits: the default 66
        {{"--vf", "x"}, water_on},                // not a number: the default 66
        {{"--vf", "50", "--vf", "x"}, water_on},  // the last occurrence sets it back
        {{"--vf", "+66"}, water_on},
        {{"--preset"}, water_on},  // a value option in the last place is ignored
        {{"--no-osl"},
         "OSL=OFF · VF=66% · Fault=415 cm (4.15 m) @ 23.1 Ohm · VSWR 2.55:1 (raw 2.55:1) · "
         "Capacitive Water Ingress in Jacket (-22 Ohm dip)\n"},
        {{"--vf", "20"},  // raised to 50 by the scenario
         "OSL=ON · VF=50% · Fault=421 cm (4.21 m) @ 22.2 Ohm · VSWR 2.27:1 (raw 2.55:1) · "
         "Capacitive Water Ingress in Jacket (-22 Ohm dip)\n"},
        {{"--preset", "OPEN_CUT_710CM", "--no-osl"},
         "OSL=OFF · VF=66% · Fault=708 cm (7.08 m) @ 493.4 Ohm · VSWR 23.09:1 (raw 23.09:1) · "
         "Open Coax Termination / Cut Shield\n"},
        {{"--preset", "OPEN_CUT_710CM"},
         "OSL=ON · VF=66% · Fault=708 cm (7.08 m) @ 500.0 Ohm · VSWR 13.28:1 (raw 23.09:1) · "
         "Open Coax Termination / Cut Shield\n"},
        {{"--preset", " matched_50ohm ", "--vf", "95"},
         "OSL=ON · VF=95% · Fault=0 cm (0.00 m) @ 50.6 Ohm · VSWR 1.03:1 (raw 1.15:1) · "
         "Matched 50.0 Ohm Load (Nominal)\n"},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> args{"tdr-osl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_cli(args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace tdr_osl_test
}  // namespace
