/*
 * Runs the cowork, collab-sync and paradigm commands and compares their exit status, stdout and
 * stderr with expected text. For cowork approvals and collab-sync that text contains a log root,
 * which is not copied from the program but rebuilt here: operations are serialised and hashed by
 * root_of, starting from the shared kSeededLog. Commit_line wraps such a root for an approval,
 * while the collab-sync test builds its own merged log. The paradigm cases rely on literal text
 * alone, in full for three modes and by heading and line count for the other four.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.hpp"
#include "support/run_exe.hpp"

namespace {
namespace cowork_paradigm_test {

using testsupport::run_cli;

const std::string kStagedHomomorphic =
    "Staged AI Co-Work op #4 (paradigm_mode=homomorphic) · 42/250 uJ settled · awaiting human approval.\n";
const std::string kHold =
    "E0406 statutory hold: 824-894 MHz cellular sweep blocked per 47 USC 302a(d); 246 uJ escrow refunded.\n";

// The cases fill this struct with positional braces, so reordering the fields would change their
// meaning; the order is also the one in which root_of hashes them.
struct LogOp {
    uint64_t clock;
    std::string actor;
    uint32_t seq;
    std::string key, value;
};

// The log root rebuilt from its definition: per op clock (8 LE), actor, seq (4 LE), key, value.
std::string root_of(const std::vector<LogOp>& ops) {
    std::string bytes;
    for (const auto& op : ops) {
        // Shifting takes the low byte first whatever the host's byte order: clock 104 becomes 68
        // 00 00 00 00 00 00 00 in hex.
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(op.clock >> (8 * i)));
        bytes += op.actor;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(op.seq >> (8 * i)));
        // The strings are joined raw, with no lengths or separators; adding either would change
        // every root.
        bytes += op.key + op.value;
    }
    return base::blake3_hex(bytes);
}

const std::vector<LogOp> kSeededLog = {{101, "op-vesk", 1, "center_khz", "915000"},
                                       {102, "field-brix", 2, "paradigm_mode", "homomorphic"}};

std::string commit_line(uint32_t seq, const LogOp& added) {
    // Works on a copy, so the shared seed stays the same for the next caller.
    std::vector<LogOp> log = kSeededLog;
    log.push_back(added);
    // Only the first 12 hex digits of the root are printed, followed by two dots.
    return "Committed AI proposal #" + std::to_string(seq) + " via cli-op on desktop · root " +
           root_of(log).substr(0, 12) + "..\n";
}

TEST(CoworkCommand, GoalsHoldsAndApproval) {
    // The clock is 100 plus the proposal number in both commits. A staged goal is committed as
    // number 4, but a held one as number 3, and its log goes straight from the two seeded
    // operations to that commit.
    const std::string commit4_homomorphic = commit_line(4, {104, "zorvik-ai", 4, "paradigm_mode", "homomorphic"});
    const std::string commit3_probabilistic = commit_line(3, {103, "zorvik-ai", 3, "paradigm_mode", "probabilistic"});
    auto staged = [](std::string_view kv) {
        return "Staged AI Co-Work op #4 (" + std::string(kv) + ") · 42/250 uJ settled · awaiting human approval.\n";
    };
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Goal words match in any letter case. A held goal prints the hold line in place of the staged
    // one, and with --approve it still gets a commit line, for a probabilistic operation. The 875
    // MHz goal falls inside the 824-894 MHz range of the hold.
    const Case kCases[] = {
        {{"cowork"}, kStagedHomomorphic},
        {{"cowork", "--approve"}, kStagedHomomorphic + commit4_homomorphic},
        {{"cowork", "--goal", "sweep 875 MHz"}, kHold},
        {{"cowork", "--goal", "Run a CELLULAR Scan", "--approve"}, kHold + commit3_probabilistic},
        // The flag after --goal is the goal text: no approval, and it routes to probabilistic.
        {{"cowork", "--goal", "--approve"}, staged("paradigm_mode=probabilistic")},
        {{"cowork", "--goal", ""}, staged("paradigm_mode=probabilistic")},
        {{"cowork", "--goal", "quantum match"}, staged("paradigm_mode=quantum")},
        {{"cowork", "--goal", "aerial survey"}, staged("paradigm_mode=neuromorphic")},
        {{"cowork", "--goal", "Match the patch"}, staged("vna_match=14.9nH_shunt_4.2pF_series")},
        {{"cowork", "--goal", "dna", "--goal", "fredkin"}, staged("paradigm_mode=reversible")},  // last wins
        {{"cowork", "--approve", "extra", "--goal"}, kStagedHomomorphic + commit4_homomorphic},  // dangling --goal
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CollabSyncCommand, DefaultRun) {
    // merge(A, B) of the seeded log plus the tablet and phone ops, in merged order.
    std::vector<LogOp> merged = kSeededLog;
    // Both operations carry clock 110, so the tie is not settled by sequence number: 11 stands
    // before 10, in line with the actor names' alphabetical order. Swapping the two changes the
    // root.
    merged.push_back({110, "field-brix", 11, "paradigm_mode", "dna"});
    merged.push_back({110, "tech-ravn", 10, "az_deg", "130"});
    const std::string root = root_of(merged);
    // The delta's digest is taken over the root's hex text, not over its raw bytes, and cut to 32
    // hex digits.
    const std::string expected = "3-Surface ZWCG Merge: COMMUTATIVE == BIT-EXACT · 4 ops · 0 B tombstones · hash " +
                                 root.substr(0, 12) + "..\n  ZWCG Wire Delta: 5a57434700010004" +
                                 base::blake3_hex(root).substr(0, 32) + "\n";
    // Pins the rebuilt text to a literal before any command runs, so a change in root_of or the
    // hash shows up here and not as a fault of the command.
    EXPECT_EQ(expected,
              "3-Surface ZWCG Merge: COMMUTATIVE == BIT-EXACT · 4 ops · 0 B tombstones · hash 75fcc1bdce60..\n"
              "  ZWCG Wire Delta: 5a5743470001000457c334fe348acaf130a8107b5bd37b85\n");
    // The vector type is spelled out because a range-for cannot deduce an element type from nested
    // braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"collab-sync"}, std::vector<std::string>{"collab-sync", "--anything", "x"}}) {
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
}

TEST(ParadigmCommand, RunsAndPositions) {
    const std::string dna =
        "[1/7 Frontier Paradigms] DNA Computing · Oligo Fountain Codec\n"
        "  DNA Oligo 5'-TAGCGTCTCAGATGTACGCA-3': Run=1 <= 3 · 50% GC · Exact decode 0x453938\n"
        "  Encoded: 5'-TAGCGTCTCAGATGTACGCA-3'\n"
        "  Decoded: payload=0x453938 -> decoded=0x453938 (EXACT)\n";
    const std::string quantum =
        "[2/7 Frontier Paradigms] Quantum Computing · Superdense + [[7,1,3]] Steane\n"
        "  Quantum Superdense 2.00 bits/qubit · CHSH S=2.774 · Steane repaired err qubit #3\n"
        "  Encoded: Bell[8]=(iY,X,iY,X,X,X,Z,Z) | Steane=[1, 1, 1, 1, 1, 1, 1]\n"
        "  Decoded: 2.00 bits/qubit · 0xA577 == 0xA577\n";
    // Only the output SNR varies between cases; the gain, bath and drive figures stay the same
    // whatever --snr-db says.
    auto thermo = [](std::string_view snr) {
        return "[3/7 Frontier Paradigms] Thermodynamic Computing · Stochastic Resonance RX\n"
               "  Thermodynamic Bistable RX: +8.4 dB Stochastic-Resonance gain @ D=45\n"
               "  Encoded: Kramers Double-Well (x_end=-1200, bath D=45)\n"
               "  Decoded: Output SNR " +
               std::string(snr) + " dB from -4.0 dB sub-threshold drive\n";
    };
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The value is cut to whole tenths of a dB, and for the negative inputs the output is that
    // plus 8.4: -9.09 becomes -90 tenths, so -9.0 + 8.4 = -0.6. Minus infinity saturates at
    // -2147483648 tenths, giving -214748364.8 + 8.4 = -214748356.4. The last --snr-db wins even
    // when it does not parse, so an earlier -10 is not used. The mode, unlike the number, is
    // trimmed and matched in any letter case.
    const Case kCases[] = {
        {{"paradigm"}, dna},
        {{"paradigm", "--mode", "warp"}, dna},  // outside the catalogue: the DNA run, position 1
        {{"paradigm", "--mode"}, dna},          // a value option as the last argument is ignored
        {{"paradigm", "--mode", "QUANTUM", "--snr-db", "loud"}, quantum},
        {{"paradigm", "--mode", " quantum\t"}, quantum},
        {{"paradigm", "--mode", "thermodynamic"}, thermo("6.9")},
        {{"paradigm", "--mode", "thermodynamic", "--snr-db", "-10"}, thermo("-1.6")},
        {{"paradigm", "--mode", "thermodynamic", "--snr-db", "-9.09"}, thermo("-0.6")},  // -90.9 truncates to -90
        {{"paradigm", "--mode", "thermodynamic", "--snr-db", "-1e3"}, thermo("-991.6")},
        {{"paradigm", "--mode", "thermodynamic", "--snr-db", "nan"}, thermo("6.9")},            // NaN gives 0
        {{"paradigm", "--mode", "thermodynamic", "--snr-db", "-inf"}, thermo("-214748356.4")},  // saturated
        {{"paradigm", "--mode", "thermodynamic", "--snr-db", " -10"}, thermo("6.9")},           // no trimming: 120
        {{"paradigm", "--mode", "thermodynamic", "--snr-db", "-10", "--snr-db", "x"}, thermo("6.9")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }

    struct Position {
        std::string_view mode, header;
    };
    // The modes not run in full above. Their headings pin positions 4 to 7, which with the three
    // texts above covers all seven.
    constexpr Position kPositions[] = {
        {"reversible", "[6/7 Frontier Paradigms] Reversible / Adiabatic Computing · 4-of-8 Ballistic Codec\n"},
        {"homomorphic", "[5/7 Frontier Paradigms] Homomorphic Computing · Blind LWE Relay Aggregation\n"},
        {"neuromorphic", "[4/7 Frontier Paradigms] Neuromorphic Computing · Clockless AER Impulse Radio\n"},
        {"probabilistic", "[7/7 Frontier Paradigms] Probabilistic Computing · 4-User p-Bit Ising MUD\n"},
    };
    for (const auto& p : kPositions) {
        SCOPED_TRACE(p.mode);
        const auto r = run_cli({"paradigm", "--mode", std::string(p.mode)});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with(p.header)) << r.out;
        // The heading and three detail lines, the same shape as the full texts above.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
    }
}

}  // namespace cowork_paradigm_test
}  // namespace
