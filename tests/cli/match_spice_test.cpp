// The SPICE match netlists judged by ngspice: each written netlist goes into a small test
// bench (a 50 ohm source, the subcircuit, the load as R plus L or C at the design
// frequency) and the reflection seen at the source must be small.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rf/mission/presets.hpp"
#include "support/run_exe.hpp"

namespace {
namespace match_spice_test {

using testsupport::read_file;
using testsupport::run_cli;
using testsupport::RunOptions;
using testsupport::TempDir;

struct Load {
    double freq_mhz = 0;
    double r_ohm = 0;
    double x_ohm = 0;
};

// The design frequency and the load from the netlist's two header lines.
std::optional<Load> load_of(const std::string& netlist) {
    Load load;
    const auto at = netlist.find(" @ ");
    const auto load_at = netlist.find("* Load: ");
    if (at == std::string::npos || load_at == std::string::npos) return std::nullopt;
    if (std::sscanf(netlist.c_str() + at, " @ %lf MHz", &load.freq_mhz) != 1) return std::nullopt;
    if (std::sscanf(netlist.c_str() + load_at, "* Load: %lf%lfj Ohm", &load.r_ohm, &load.x_ohm) != 2)
        return std::nullopt;
    return load;
}

// The load between node `from` and ground: R, then L or C for the reactance.
std::string load_elements(const std::string& from, const Load& load) {
    const double w = 2 * std::numbers::pi * load.freq_mhz * 1e6;
    if (load.x_ohm == 0) return fmt::format("RL {} 0 {}\n", from, load.r_ohm);
    std::string text = fmt::format("RL {} ld {}\n", from, load.r_ohm);
    if (load.x_ohm > 0) return text + fmt::format("LL ld 0 {:.6e}\n", load.x_ohm / w);
    return text + fmt::format("CL ld 0 {:.6e}\n", 1 / (w * -load.x_ohm));
}

// |gamma| at the source of a bench, through ngspice in batch mode. A 1 V source behind
// 50 ohm puts v(in) = Zin / (Zin + 50) on the port, so gamma = 2 v(in) - 1.
double measure_gamma(const TempDir& dir, const std::string& name, const std::string& circuit, const Load& load) {
    const std::string bench = fmt::format(
        "* match bench\n"
        "V1 src 0 DC 0 AC 1\n"
        "Rs src in 50\n"
        "{}"
        ".ac lin 1 {:.6e} {:.6e}\n"
        ".control\n"
        "run\n"
        "let gamma = mag(2*v(in)-1)\n"
        "print gamma\n"
        "quit 0\n"  // batch mode would otherwise look for .print lines and end with status 1
        ".endc\n"
        ".end\n",
        circuit, load.freq_mhz * 1e6, load.freq_mhz * 1e6);
    std::ofstream(dir / name, std::ios::binary) << bench;
    RunOptions o;
    o.cwd = dir.path();
    const auto r = testsupport::run_shell("exec timeout 60 ngspice -b " + name, o);
    EXPECT_EQ(r.status, 0) << "ngspice (Debian package ngspice) must be installed\n" << r.out << r.err;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        double gamma = 0;
        if (std::sscanf(line.c_str(), " gamma = %lf", &gamma) == 1) return gamma;
    }
    ADD_FAILURE() << "no gamma in the ngspice output:\n" << r.out << r.err;
    return 1;
}

TEST(MatchSpice, NetlistsMatchTheirLoadsInNgspice) {
    struct Case {
        std::string name;
        std::optional<std::string> file;  // none: the built-in 2-port sweep
        std::string load_text;
        std::string element;  // a line the netlist must hold
    };
    const Case kCases[] = {
        {"default-s2p", std::nullopt, "48.5+18.5j", "C_series in out 17.6p"},
        {"builtin-s1p", std::string(rf::BUILTIN_S1P_SWEEP), "28.2+44.9j", "C_series in out 8.6p"},
        {"r25", "# RI\n915 -0.333 0\n", "25.0+0.0j", "L_series in out 4.3n"},
        {"r100", "# RI\n915 0.333 0\n", "99.9+0.0j", "C_shunt out gnd 1.7p"},
        {"r14-j13", "# RI\n915 -0.5 -0.3\n", "14.1-12.8j", "L_series in out 6.1n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args{"match-s2p", "--spice-out", "match.cir"};
        if (c.file) {
            std::ofstream(dir / "in.s2p", std::ios::binary) << *c.file;
            args.insert(args.end(), {"--file", "in.s2p"});
        }
        RunOptions o;
        o.cwd = dir.path();
        const auto r = run_cli(args, o);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string netlist = read_file(dir / "match.cir");
        EXPECT_NE(netlist.find("* Load: " + c.load_text + " Ohm"), std::string::npos) << netlist;
        EXPECT_NE(netlist.find("\n" + c.element + "\n"), std::string::npos) << netlist;
        const auto load = load_of(netlist);
        ASSERT_TRUE(load.has_value()) << netlist;

        // The bare load reflects plainly, so the bench measures what it should ...
        const double bare = measure_gamma(dir, "bare.cir", load_elements("in", *load), *load);
        EXPECT_GT(bare, 0.15);
        // ... and the match takes the reflection away.
        const double matched = measure_gamma(
            dir, "matched.cir", ".include match.cir\nX1 in out 0 zorvik_match_50\n" + load_elements("out", *load),
            *load);
        EXPECT_LT(matched, 0.05) << netlist;
    }
}

// Reactive loads above 50 ohm take the series L and a shunt C across the load; the shunt C
// must also cancel the load's own susceptance, or the port stays mismatched (VSWR 1.6 to
// 4.4 for these loads when it is sized on the parallel resistance alone). The element
// values are printed to 0.1 pF and 0.1 nH, hence the looser bound than above.
TEST(MatchSpice, ReactiveLoadsOnTheSeriesLShuntCTopology) {
    struct Case {
        std::string row;  // an RI row at 915 MHz
        std::string load_text;
        std::string shunt;  // the shunt capacitor's line
    };
    const Case kCases[] = {
        {"915 0.4 0.2", "100.0+50.0j", "C_shunt out gnd 2.3p"},
        {"915 0.405 -0.432", "60.0-79.9j", "C_shunt out gnd 0.2p"},  // capacitive: little more is needed
        {"915 0.585 0.383", "80.1+120.1j", "C_shunt out gnd 2.3p"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        std::ofstream(dir / "in.s1p", std::ios::binary) << "# RI\n" << c.row << "\n";
        RunOptions o;
        o.cwd = dir.path();
        const auto r = run_cli({"match-s2p", "--file", "in.s1p", "--spice-out", "match.cir"}, o);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string netlist = read_file(dir / "match.cir");
        EXPECT_NE(netlist.find("* Load: " + c.load_text + " Ohm"), std::string::npos) << netlist;
        EXPECT_NE(netlist.find("\n" + c.shunt + "\n"), std::string::npos) << netlist;
        const auto load = load_of(netlist);
        ASSERT_TRUE(load.has_value()) << netlist;
        EXPECT_GT(measure_gamma(dir, "bare.cir", load_elements("in", *load), *load), 0.3);
        const double gamma = measure_gamma(
            dir, "matched.cir", ".include match.cir\nX1 in out 0 zorvik_match_50\n" + load_elements("out", *load),
            *load);
        EXPECT_LE((1 + gamma) / (1 - gamma), 1.12) << "gamma " << gamma << "\n" << netlist;
    }
}

// A series capacitor written as an inductor, as "L_series ... n" would name it, leaves the
// port badly mismatched: the bench tells the element kinds apart.
TEST(MatchSpice, ElementKindsMatter) {
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    ASSERT_EQ(run_cli({"match-s2p", "--spice-out", "match.cir"}, o).status, 0);
    std::string netlist = read_file(dir / "match.cir");
    const auto at = netlist.find("C_series in out 17.6p");
    ASSERT_NE(at, std::string::npos) << netlist;
    netlist.replace(at, 21, "L_series in out 17.6n");
    std::ofstream(dir / "wrong.cir", std::ios::binary) << netlist;
    const auto load = load_of(netlist);
    ASSERT_TRUE(load.has_value());
    const double gamma = measure_gamma(
        dir, "bench.cir", ".include wrong.cir\nX1 in out 0 zorvik_match_50\n" + load_elements("out", *load), *load);
    EXPECT_GT(gamma, 0.5);
}

}  // namespace match_spice_test
}  // namespace
