// The link-budget command: the budget line, option fallbacks, and the corridor document.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rf/planning/link_budget.hpp"
#include "support/run_exe.hpp"

namespace {
namespace link_budget_test {

using testsupport::read_file;
using testsupport::run_cli;
using testsupport::TempDir;

// Builds the expected line from values worked out by hand, so the tests compare whole lines of
// output. The margin `fm` comes in as text and must match to the printed tenth of a dB. `closes`
// is given by the caller, not derived from `fm`, so each row also pins the verdict: in these
// tables 4.5 dB is a low margin and 10.3 dB closes. The harvest of 3840 mWh/d and the NET POSITIVE
// verdict are fixed here, so a row where either differed would need new parameters.
std::string budget_line(std::string_view title, uint32_t d, std::string_view fm, bool closes, int pct, uint64_t uj,
                        uint64_t mwh) {
    return fmt::format(
        "{} @ {} m: Fade Margin {} dB ({}) · Fresnel F1 {}% · {} uJ TX/frame · Harvest 3840/{} mWh/d "
        "(NET POSITIVE)\n",
        title, d, fm, closes ? "LINK CLOSES" : "LOW MARGIN", pct, uj, mwh);
}

constexpr std::string_view kSf7 = "915 MHz LoRa CSS SF7 (48B Fast)";
// The line for a run without options: 1609 m and the SF7 profile. Rows whose option value is
// rejected expect this same text, which is how they show that the fallback took place.
const std::string kDefaultLine = budget_line(kSf7, 1609, "50.2", true, 34, 9266, 99);

// The document line by line, with the class names and trust domain of the header.
std::string corridor(std::string_view profile, uint32_t days, size_t appliance_class, std::string_view core,
                     std::string_view pods, std::string_view lat, std::string_view ridge_m) {
    // `appliance_class` counts from 1, so class 1 is index 0. A class of 0 would wrap to a huge
    // index, and at() then throws instead of reading outside the array.
    const std::string_view node1 = rf::APPLIANCE_CLASS_NAMES.at(appliance_class - 1);
    // The second node has the fourth class name in every document, whatever the profile; core and
    // pods are shared by both nodes.
    const std::string_view node2 = rf::APPLIANCE_CLASS_NAMES.at(3);
    // Doubled braces come out as single ones, since fmt reads a lone brace as a placeholder. The
    // arguments fill the placeholders by position, so a line added to the text needs its argument
    // at the same place in the list.
    return fmt::format(
        "corridor \"marlpit_{}\" {{\n"
        "  region \"us-west-coastal\"\n"
        "  dark-store-days {}\n"
        "  trust-domain \"{}\"\n"
        "\n"
        "  node \"rf-node-01\" appliance=\"{}\" core=\"{}\" {{\n"
        "    pods \"{}\"\n"
        "    location lat=36.221400 lon=-121.741200 alt-m=65.0\n"
        "    mount \"dot-guardrail-post\"\n"
        "  }}\n"
        "\n"
        "  node \"rf-node-02\" appliance=\"{}\" core=\"{}\" {{\n"
        "    pods \"{}\"\n"
        "    location lat={} lon=-121.735000 alt-m=92.0\n"
        "    mount \"ridge-relay-mast\"\n"
        "  }}\n"
        "\n"
        "  link \"rf-hop-01\" endpoints=\"rf-node-01,rf-node-02\" {{\n"
        "    policy \"all_path_pareto\"\n"
        "    sla-max-s 1.5\n"
        "    ridge-m {}\n"
        "  }}\n"
        "\n"
        "  workload \"edge-triage\" targets=\"rf-node-01,rf-node-02\" {{\n"
        "    brick \"ice_fog_v2x\"\n"
        "    app \"marlpit-synthesized-telemetry\"\n"
        "    max-j-per-min 0.45\n"
        "    degrade-rule \"cascade_to_strongest_neighbor\"\n"
        "    below-soc-pct 22\n"
        "  }}\n"
        "}}\n",
        profile, days, rf::CORRIDOR_TRUST_DOMAIN, node1, core, pods, node2, core, pods, lat, ridge_m);
}

TEST(LinkBudgetCommand, BudgetLines) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Distances that parse are clamped to 50..200000 m, while those that don't give the default:
    // 4294967295 still fits 32 bits and becomes 200000, one more falls back to 1609. Obstruction
    // loss is in hundredths of a dB: without an obstacle the SF7 margin is 53.4 dB, and at 20 m
    // the loss of 1686 takes off 16.86, leaving 36.5. Profile names match in either case and with
    // spaces around them; an unknown or absent name means SF7.
    const Case kCases[] = {
        {{}, kDefaultLine},
        {{"--distance-m", "10"}, budget_line(kSf7, 50, "83.5", true, 200, 9266, 99)},        // raised to 50
        {{"--distance-m", "999999"}, budget_line(kSf7, 200000, "4.5", false, 3, 9266, 99)},  // lowered to 200000
        {{"--distance-m", "-5"}, kDefaultLine},                                              // not a number
        {{"--distance-m", "4294967296"}, kDefaultLine},                                      // above 32 bits
        {{"--distance-m", "4294967295"}, budget_line(kSf7, 200000, "4.5", false, 3, 9266, 99)},
        {{"--distance-m", "1.5e3"}, kDefaultLine},  // integer option: no exponent
        // above the 12.0 m reference: −69 %, loss 14·69 + 720 = 1686
        {{"--obstacle-m", "20"}, budget_line(kSf7, 1609, "36.5", true, -69, 9266, 99)},
        {{"--obstacle-m", "35.9"}, budget_line(kSf7, 1609, "21.4", true, -200, 9266, 99)},  // loss 2480 + 720
        {{"--obstacle-m", "12.0"}, budget_line(kSf7, 1609, "46.1", true, 0, 9266, 99)},     // loss 12·60 = 720
        {{"--obstacle-m", "0.25"}, budget_line(kSf7, 1609, "53.4", true, 102, 9266, 99)},
        {{"--obstacle-m", "-1e12"}, budget_line(kSf7, 1609, "53.4", true, 104, 9266, 99)},  // saturates to 0
        {{"--obstacle-m", "nan"}, budget_line(kSf7, 1609, "53.4", true, 104, 9266, 99)},
        {{"--obstacle-m", "tall"}, kDefaultLine},
        // an obstacle past 214.7 km saturates to 2^32−1 dm: blocked, never a wrapped clearance
        {{"--obstacle-m", "1e12"}, budget_line(kSf7, 1609, "21.4", true, -200, 9266, 99)},
        {{"--obstacle-m", "215000"}, budget_line(kSf7, 1609, "21.4", true, -200, 9266, 99)},
        {{"--obstacle-m", "1e12", "--distance-m", "200000"}, budget_line(kSf7, 200000, "-20.6", false, -200, 9266, 99)},
        {{"--profile", "halow_908"}, budget_line("908 MHz IEEE 802.11ah HaLow OFDM", 1609, "29.4", true, 34, 536, 96)},
        {{"--profile", "lora_sf10_915"},
         budget_line("915 MHz LoRa CSS SF10 (Long-Range)", 1609, "59.2", true, 34, 44733, 113)},
        {{"--profile", "BLE_CODED_2400"}, budget_line("2.402 GHz BLE 5 Coded S=8", 1609, "24.5", true, 56, 108, 96)},
        // absorption: 2·L(1609) + 1609·140/1000 = 6400 + 225
        {{"--profile", " subsea_janus_24k "},
         budget_line("24 kHz Subsea Acoustic JANUS", 1609, "70.7", true, 1, 5196000, 2174)},
        {{"--profile", "subsea_janus_24k", "--distance-m", "200000"},
         budget_line("24 kHz Subsea Acoustic JANUS", 200000, "-249.2", false, 0, 5196000, 2174)},
        {{"--profile", "orbit_oisl_1550nm"},
         budget_line("1550 nm Optical Inter-Tile Crosslink", 1609, "10.3", true, 87, 57, 96)},
        {{"--profile", "orbit_oisl_1550nm", "--distance-m", "50"},
         budget_line("1550 nm Optical Inter-Tile Crosslink", 50, "40.5", true, 400, 57, 96)},
        {{"--profile", "wifi_6e"}, kDefaultLine},
        {{"--profile"}, kDefaultLine},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "link-budget");
        const auto r = run_cli(args);
        // Bad option values and a low margin are not errors: the status stays 0 and, as checked
        // below, nothing goes to stderr.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(LinkBudgetCommand, CorridorDocuments) {
    struct Case {
        std::vector<std::string> args;
        std::string document;
    };
    // The second node's latitude is 36.2214 plus the distance in degrees: 1609 m at about 111320 m
    // per degree adds 0.014454, giving 36.235854. The offset stays within 0.001 and 0.25, hence
    // 36.222400 for 10 m and 36.471400 for 200 km. The ridge drops the obstacle's fraction and is
    // at least 2 m: 35.9 gives 35.0 and 0.25 gives 2.0. Profile names are written in lower case,
    // however they were typed.
    const Case kCases[] = {
        {{}, corridor("lora_sf7_915", 14, 1, "k3-plus", "unit_wx,unit_sdr", "36.235854", "8.0")},
        {{"--profile", "BLE_CODED_2400"}, corridor("ble_coded_2400", 7, 2, "k0-mini", "unit_wx", "36.235854", "8.0")},
        {{"--profile", "halow_908", "--obstacle-m", "35.9"},
         corridor("halow_908", 14, 1, "k3-plus", "unit_wx,unit_radar", "36.235854", "35.0")},
        {{"--profile", "lora_sf10_915", "--obstacle-m", "0.25", "--distance-m", "10"},
         corridor("lora_sf10_915", 14, 1, "k2-base", "unit_wx,unit_sdr", "36.222400", "2.0")},  // latitude floor
        {{"--profile", "subsea_janus_24k", "--obstacle-m", "3", "--distance-m", "200000"},
         corridor("subsea_janus_24k", 14, 3, "k3-plus", "unit_subsea,unit_wx", "36.471400", "3.0")},  // latitude cap
        {{"--profile", "orbit_oisl_1550nm", "--obstacle-m", "2.99"},
         corridor("orbit_oisl_1550nm", 14, 4, "k4-ultra", "unit_sdr,unit_sight", "36.235854", "2.0")},
        {{"--obstacle-m", "1e12"},
         corridor("lora_sf7_915", 14, 1, "k3-plus", "unit_wx,unit_sdr", "36.235854", "429496729.0")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A new folder for each row, so a document left by an earlier row can't pass for this
        // one's.
        TempDir dir;
        // The test doesn't create the `site` folder; the command has to make it before it can
        // write.
        const std::string path = (dir / "site/corridor.kdl").string();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "link-budget");
        args.push_back("--kdl-out");
        args.push_back(path);
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        // Just the end of the output is compared, because BudgetLines covers the figures before
        // it. The message must repeat the path as given and follow the budget line.
        EXPECT_TRUE(r.out.ends_with(" (NET POSITIVE)\nwrote synthesized corridor.kdl to " + path + "\n")) << r.out;
        EXPECT_EQ(r.err, "");
        const std::string doc = read_file(path);
        EXPECT_EQ(doc, c.document);
        // Counts the lines apart from the comparison above, which would still pass if corridor()
        // and the command both lost the same line. The last line must end in a newline to reach
        // 31.
        EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 31);
    }
}

TEST(LinkBudgetCommand, DocumentWriteFailure) {
    TempDir dir;
    const std::string folder = dir.path().string();
    // A directory can't be opened for writing, so this fails even for a user whom file permissions
    // don't stop.
    const auto r = run_cli({"link-budget", "--kdl-out", folder});
    EXPECT_EQ(r.status, 1);
    // The budget line is printed although the write fails, and no "wrote" message follows it.
    EXPECT_EQ(r.out, kDefaultLine);
    EXPECT_EQ(r.err, "failed to write KDL `" + folder + "`: Is a directory\n");
}

// corridor() takes these constants from the same header as the program, so a bad value there would
// appear on both sides of the document comparison and pass. They are therefore checked here on
// their own.
TEST(LinkBudget, NamedConstants) {
    // Four distinct lower-case words; a DNS-style trust-domain name.
    for (size_t i = 0; i < rf::APPLIANCE_CLASS_NAMES.size(); ++i) {
        const std::string_view name = rf::APPLIANCE_CLASS_NAMES[i];
        EXPECT_FALSE(name.empty());
        for (char ch : name) EXPECT_TRUE(ch >= 'a' && ch <= 'z') << name;
        // Comparing with the earlier names covers each pair once; the first name has none to
        // compare with.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(name, rf::APPLIANCE_CLASS_NAMES[j]);
    }
    EXPECT_NE(rf::CORRIDOR_TRUST_DOMAIN.find('.'), std::string_view::npos);
    for (char ch : rf::CORRIDOR_TRUST_DOMAIN)
        EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-');
}

}  // namespace link_budget_test
}  // namespace
