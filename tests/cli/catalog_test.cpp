// The catalog command: one fixed listing, whatever follows the subcommand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/catalog_tables.hpp"
#include "support/run_exe.hpp"

namespace {
namespace catalog_test {

using testsupport::read_file;
using testsupport::run_cli;

// An intended change to the listing needs this golden file updated together with the size and line
// count asserted below.
const std::string kGoldenPath = std::string(ZORVIK_SOURCE_DIR) + "/tests/cli/golden/catalog.txt";

TEST(CatalogCommand, GoldenListingWhateverTheArguments) {
    const std::string golden = read_file(kGoldenPath);
    // The check is fatal so that a missing or cut golden file stops the test here instead of
    // failing in each case. The size counts bytes, and a character such as the middle dot takes
    // two of them in UTF-8.
    ASSERT_EQ(golden.size(), 5127u);
    // One heading line plus 60 numbered rows.
    EXPECT_EQ(std::count(golden.begin(), golden.end(), '\n'), 61);
    // Unknown options, a stray word and an empty argument must neither change the listing nor
    // cause an error.
    const std::vector<std::vector<std::string>> kArgs = {
        {"catalog"}, {"catalog", "--json"}, {"catalog", "--kind", "x", "extra"}, {"catalog", ""}};
    for (const auto& args : kArgs) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, golden);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CatalogCommand, LinesAroundTheIdColumn) {
    // The id is padded to 20 characters and the lane to 16, each followed by one space. A
    // 9-character id such as sdr_rx_tx is therefore followed by 12 spaces.
    const std::string out = run_cli({"catalog"}).out;
    const char* kLines[] = {
        "60 Pure-Native RF Domains · 20 Protocol Dissectors:\n",
        "  [01] sdr_rx_tx            rx_dsp           | Wideband SDR Receiver & Waterfall\n",
        // exactly 20 characters: one space before the lane
        "  [43] ble_leo_phased_array space_astro      | 2.4 GHz BLE-to-LEO Phased Array\n",
        // longer ids are never cut and push the lane right
        "  [45] orbital_radiative_tile space_astro      | Orbital Radiative Tile & 1550 nm OISL\n",
        "  [50] polar128_fountain_fec frontier_phy     | Polar (128,64) & GF(256) Fountain FEC\n",
        // the title's braces are printed as they stand
        "  [40] balanced_ternary     frontier_phy     | Balanced-Ternary {-1,0,+1} Matched Filter\n",
        "  [11] digital_modes        aviation_marine  | Weak-Signal & Legacy Digital Modes\n",
        "  [60] gdsii_silicon_inspector vna_prop         | Binary Calma GDSII v6.00 Inspector\n",
    };
    // Each expected line ends in a newline, so text added after a title also fails the search.
    for (const char* line : kLines) EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST(CatalogTables, RowsGivenInFullAndColumnSets) {
    struct Full {
        uint8_t index;
        std::string_view techniques, module, link;
    };
    // Sample rows whose remaining columns are checked against the table itself, since the printed
    // lines tested above show only index, id, lane and title.
    constexpr Full kFull[] = {
        {1, "IQ CI16 / 64-Bin PSD / Oklab Waterfall", "dsp", "preset:ism_915_lora_burst"},
        {7, "VNA S11-S2P / CFAR Sweep / 47 USC 302a(d)", "conduit", "scpi:vna_s2p"},
        {17, "Multi-Channel Beamforming / Range-Doppler", "sensing", "doa_radar"},
        {25, "Upper-Air Sonde / 48B Signed WX Frame", "ingest", "dissect:zmb1"},
        {47, "VITA-49.2 VRT / Q14 Welch PSD / E0406", "zorvik-hal", "preset:halow_908_ofdm_mesh"},
        {55, "SymbiYosys + Z3 SMT / Unbounded Prove", "zorvik-silicon", "preset:ism_915_lora_burst"},
        {60, "Calma GDSII 6.00 / Layer DRC / Z3 Signoff", "gds_stream", "continuum:fhss_antijam"},
    };
    for (const Full& f : kFull) {
        // Row numbers start at 1 and the array at 0. Comparing row.index as well catches a row
        // that was inserted or moved without renumbering.
        const cli::CatalogRow& row = cli::CATALOG_FEATURES[f.index - 1];
        EXPECT_EQ(row.index, f.index);
        EXPECT_EQ(row.techniques, f.techniques);
        EXPECT_EQ(row.module, f.module);
        EXPECT_EQ(row.link, f.link);
    }
    // Offset 54 is row 55, the same row whose other columns stand in kFull.
    EXPECT_EQ(cli::CATALOG_FEATURES[54].description,
              "Mathematical k-induction proofs of PQC anti-rollback, SoC rail cutoff, and ORBGRAND soundness.");

    // Lane counts, the module names and the repeated preset links.
    std::map<std::string_view, int> lanes;
    std::set<std::string_view> modules;
    int ism = 0, halow = 0;
    for (const auto& row : cli::CATALOG_FEATURES) {
        ++lanes[row.lane];
        modules.insert(row.module);
        // The comparison yields 0 or 1, so the sum counts matching rows.
        ism += row.link == "preset:ism_915_lora_burst";
        halow += row.link == "preset:halow_908_ofdm_mesh";
        EXPECT_FALSE(row.description.empty()) << row.id;
    }
    // The counts add up to the 60 rows. Comparing whole maps also rejects a misspelt lane, which
    // would show up as an extra key.
    const std::map<std::string_view, int> kLanes = {{"rx_dsp", 10},      {"vna_prop", 9},      {"aviation_marine", 5},
                                                    {"space_astro", 9},  {"safety_alerts", 7}, {"iot_mesh", 10},
                                                    {"frontier_phy", 10}};
    EXPECT_EQ(lanes, kLanes);
    // Sets ignore order and repeats, so this fails only when a module name appears or disappears,
    // not when rows move between known modules.
    const std::set<std::string_view> kModules = {
        "dsp",      "sensing",  "wasm",       "flowgraph",  "vsa_prop",          "conduit",       "ingest",
        "antenna",  "decoders", "link",       "fleet",      "frontier",          "continuum",     "phy_modem",
        "isac_ntn", "dtn_fhss", "gds_stream", "zorvik-hal", "zorvik-ledger-sdk", "zorvik-silicon"};
    EXPECT_EQ(modules, kModules);
    // These totals include rows from kFull: rows 1 and 55 are two of the seven, and row 47 is one
    // of the four below.
    EXPECT_EQ(ism, 7);
    EXPECT_EQ(halow, 4);
    EXPECT_EQ(cli::CATALOG_DISSECTORS.front().id, "zmb1");
    EXPECT_EQ(cli::CATALOG_DISSECTORS.back().domain, "Subsea & Weak Signal");
}

}  // namespace catalog_test
}  // namespace
