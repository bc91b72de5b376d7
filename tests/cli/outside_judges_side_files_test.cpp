// Outside judges of the side files: nec2c runs the NEC-2 decks the antenna command writes,
// and the kdljs KDL parser reads the corridor documents of link-budget. A missing judge
// fails the test; scripts/install-deps.sh installs both.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rf/planning/link_budget.hpp"
#include "support/background_process.hpp"
#include "support/run_exe.hpp"

namespace {
namespace outside_judges_side_files_test {

using testsupport::BackgroundProcess;
using testsupport::find_program;
using testsupport::read_file;
using testsupport::run_cli;
using testsupport::TempDir;

constexpr std::chrono::milliseconds kJudgeTimeout{60000};

struct JudgeRun {
    std::optional<int> status;
    std::string out, err;
};

// Runs a judge with a bound on its time; it is ended when it overruns.
JudgeRun run_judge(std::vector<std::string> argv) {
    BackgroundProcess judge(std::move(argv));
    JudgeRun run;
    run.status = judge.wait_exit(kJudgeTimeout);
    if (!run.status) judge.stop();
    run.out = judge.out();
    run.err = judge.err();
    return run;
}

// The total power gain in dBi at θ = 90° and the given φ, from nec2c's pattern table.
std::optional<double> horizon_gain_dbi(const std::string& report, double phi_deg) {
    const size_t table = report.find("RADIATION PATTERNS");
    if (table == std::string::npos) return std::nullopt;
    std::istringstream lines(report.substr(table));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double theta = 0, phi = 0, vertical = 0, horizontal = 0, total = 0;
        if (!(fields >> theta >> phi >> vertical >> horizontal >> total)) continue;
        if (theta == 90.0 && phi == phi_deg) return total;
    }
    return std::nullopt;
}

// Writes the deck of these antenna options and runs nec2c on it; the report text.
std::string nec2c_report(const std::string& nec2c, const TempDir& dir, const std::vector<std::string>& options,
                         const std::string& name) {
    const std::string deck = (dir / (name + ".nec")).string();
    const std::string report = (dir / (name + ".out")).string();
    std::vector<std::string> args{"antenna"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--nec-out");
    args.push_back(deck);
    const auto written = run_cli(args);
    EXPECT_EQ(written.status, 0) << written.err;
    const JudgeRun judged = run_judge({nec2c, "-i", deck, "-o", report});
    EXPECT_EQ(judged.status, std::optional<int>(0)) << judged.out << judged.err;
    return std::filesystem::exists(report) ? read_file(report) : std::string();
}

TEST(OutsideJudges, Nec2cRunsEveryDeck) {
    const std::string nec2c = find_program("nec2c");
    ASSERT_FALSE(nec2c.empty()) << "nec2c is missing: run scripts/install-deps.sh";
    const std::vector<std::vector<std::string>> kDecks = {
        {},
        {"--elements", "1"},
        {"--elements", "20"},
        {"--kind", "dipole_halfwave"},
        {"--kind", "monopole_quarter"},
        {"--kind", "helical_axial"},
        {"--kind", "helical_axial", "--elements", "12"},
        {"--kind", "patch_microstrip"},
        {"--kind", "optical_aperture"},
        {"--freq-mhz", "0.05"},
        {"--freq-mhz", "1024.003"},
        {"--freq-mhz", "2400", "--kind", "dipole_halfwave"},
        {"--freq-mhz", "inf"},
    };
    TempDir dir;
    for (size_t i = 0; i < kDecks.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(kDecks[i]));
        const std::string report = nec2c_report(nec2c, dir, kDecks[i], "deck" + std::to_string(i));
        EXPECT_NE(report.find("ANTENNA INPUT PARAMETERS"), std::string::npos);
        EXPECT_NE(report.find("RADIATION PATTERNS"), std::string::npos);
    }
}

TEST(OutsideJudges, Nec2cPatterns) {
    const std::string nec2c = find_program("nec2c");
    ASSERT_FALSE(nec2c.empty()) << "nec2c is missing: run scripts/install-deps.sh";
    TempDir dir;
    // The Yagi's directors lie along +x: more gain forward (φ 0°) than backward (φ 180°).
    const std::string yagi = nec2c_report(nec2c, dir, {}, "yagi");
    const auto forward = horizon_gain_dbi(yagi, 0.0);
    const auto backward = horizon_gain_dbi(yagi, 180.0);
    ASSERT_TRUE(forward && backward) << yagi;
    EXPECT_GT(*forward, *backward);
    EXPECT_GT(*forward - *backward, 3.0);

    // A half-wave dipole broadside: 2.15 dBi.
    for (const char* mhz : {"915", "146"}) {
        SCOPED_TRACE(mhz);
        const std::string dipole = nec2c_report(nec2c, dir, {"--kind", "dipole_halfwave", "--freq-mhz", mhz},
                                                std::string("dipole") + mhz);
        const auto broadside = horizon_gain_dbi(dipole, 0.0);
        ASSERT_TRUE(broadside) << dipole;
        EXPECT_NEAR(*broadside, 2.15, 0.5);
    }
}

TEST(OutsideJudges, KdljsParsesEveryCorridorDocument) {
    const std::string node = find_program("node");
    ASSERT_FALSE(node.empty()) << "node is missing: run scripts/install-deps.sh";
    const std::string script = std::string(ZORVIK_SOURCE_DIR) + "/tests/cli/corridor_kdl_check.mjs";
    struct Inputs {
        std::string distance_m, obstacle_m;
    };
    const Inputs kInputs[] = {{"1609", "8.0"}, {"10", "0.25"}, {"200000", "35.9"}, {"7777", "12.0"}, {"1609", "1e12"}};
    TempDir dir;
    // One parser run for every document: loading the parser is the slow part.
    std::vector<std::string> judge_argv{node, script};
    size_t documents = 0;
    for (const rf::LinkProfile& profile : rf::LINK_PROFILES) {
        for (const Inputs& in : kInputs) {
            const std::string path = (dir / ("corridor" + std::to_string(documents++) + ".kdl")).string();
            const auto written = run_cli({"link-budget", "--profile", std::string(profile.name), "--distance-m",
                                          in.distance_m, "--obstacle-m", in.obstacle_m, "--kdl-out", path});
            ASSERT_EQ(written.status, 0) << written.err;
            judge_argv.insert(judge_argv.end(), {path, std::string(profile.name), in.distance_m, in.obstacle_m});
        }
    }
    const JudgeRun judged = run_judge(judge_argv);
    EXPECT_EQ(judged.status, std::optional<int>(0)) << judged.out << judged.err;
    size_t ok_lines = 0;
    for (size_t at = judged.out.find("\"ok\":true"); at != std::string::npos;
         at = judged.out.find("\"ok\":true", at + 1))
        ++ok_lines;
    EXPECT_EQ(ok_lines, documents) << judged.out;

    // The judge itself tells a wrong input from a right one.
    const JudgeRun wrong = run_judge({node, script, (dir / "corridor0.kdl").string(), "lora_sf7_915", "1609", "9.0"});
    EXPECT_EQ(wrong.status, std::optional<int>(1)) << wrong.out << wrong.err;
    EXPECT_NE(wrong.out.find("ridge-m: got 8, want 9"), std::string::npos) << wrong.out;
}

}  // namespace outside_judges_side_files_test
}  // namespace
