/*
 * Pins the paradigm catalogue and the text, figures and series that run_paradigm returns for each
 * of its seven modes. A mode name, an SNR in tenths of a dB, a seed and an aux value go in, and
 * one result record comes out, with exact and ok telling whether the decode matched. Seed and aux
 * mean something different in each mode, so the tests first fix the default run at seed 45 and aux
 * 3 and then vary them mode by mode. The last test drives all modes to the ends of the input
 * ranges.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "rf/frontier/paradigms.hpp"

namespace {
namespace paradigms_test {

using Series = std::vector<int32_t>;

TEST(ParadigmCatalog, SevenCardsInOrder) {
    const auto cards = rf::build_paradigm_catalog();
    // Ends the test on a wrong count, because kKeys below has exactly seven entries.
    ASSERT_EQ(cards.size(), 7u);
    const char* kKeys[] = {"dna",         "quantum",    "thermodynamic", "neuromorphic",
                           "homomorphic", "reversible", "probabilistic"};
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].key);
        EXPECT_EQ(cards[i].key, kKeys[i]);
        // Ordinals count from 1, while the index counts from 0.
        EXPECT_EQ(cards[i].ordinal, i + 1);
        // Every key runs as its own mode, so a run's mode is always found in the catalogue.
        EXPECT_EQ(rf::run_paradigm(cards[i].key, 120, 45, 3).mode, cards[i].key);
        EXPECT_TRUE(cards[i].description.ends_with("."));
    }
    // The middle dot is two bytes of UTF-8.
    EXPECT_EQ(cards[0].metrics, "1.83 bits/nt \xC2\xB7 <=3 Run \xC2\xB7 50% GC");
    // The size is in bytes: 12 + 7 + 6 for the three parts, and 4 for each of the two separators,
    // a two-byte dot between spaces, which makes 33.
    EXPECT_EQ(cards[0].metrics.size(), 33u);
    EXPECT_EQ(cards[4].primitive, "Lattice LWE (mod 4093) Arithmetic Units");
    EXPECT_EQ(cards[6].description,
              "Deterministic p-bit Ising energy-descent solver separating 4 simultaneous overlapping users on the "
              "exact same carrier frequency and time slot.");
}

// Surrounding white space and letter case are ignored. The empty string and unknown names run as
// dna, and a longer word such as quantumx does not match by its beginning.
TEST(ParadigmRunner, ModeSelection) {
    struct Case {
        std::string_view text, mode;
        uint32_t figure;
    };
    constexpr Case kCases[] = {
        {" Quantum ", "quantum", 95},
        {"QUANTUM", "quantum", 95},
        {"\tthermodynamic\n", "thermodynamic", 45},
        {"DNA", "dna", 120},
        {"dna", "dna", 120},
        {"", "dna", 120},
        {"quantumx", "dna", 120},
        {"reversible", "reversible", 9},
        {"homomorphic", "homomorphic", 310},
        {"neuromorphic", "neuromorphic", 18},
        {"probabilistic", "probabilistic", 28},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto run = rf::run_paradigm(c.text, 120, 45, 3);
        // The result names the mode that really ran, not the text that was passed in, so a caller
        // can notice the fallback to dna.
        EXPECT_EQ(run.mode, c.mode);
        EXPECT_EQ(run.figure, c.figure);
    }
}

// The worked run of every mode at seed 45 and aux 3.
TEST(ParadigmRunner, DefaultRunOfEveryMode) {
    struct Case {
        std::string_view mode;
        std::string_view metric1, metric2, encoded, decoded, summary;
        size_t series_size;
    };
    // Some of these texts can be worked out by hand. The DNA strand has 10 of its 20 letters G or
    // C, hence 50% GC, and no letter repeats, hence a run of 1. In the quantum row 0xA577 is taken
    // two bits at a time from the low end: 3, 1, 3, 1, 1, 1, 2, 2, written as iY for 3, X for 1
    // and Z for 2. Symbol 13 of the reversible row is the seed modulo 16.
    const Case kCases[] = {
        {"dna", "Run 1 <= 3 · 50% GC", "20 nt · 1.83 bits/nt", "5'-TAGCGTCTCAGATGTACGCA-3'",
         "payload=0x453938 -> decoded=0x453938 (EXACT)",
         "DNA Oligo 5'-TAGCGTCTCAGATGTACGCA-3': Run=1 <= 3 · 50% GC · Exact decode 0x453938", 20},
        {"quantum", "S=2.774 (NONLOCAL > 2)", "Qubit #3 Flipped -> Syndrome s=4 Repaired",
         "Bell[8]=(iY,X,iY,X,X,X,Z,Z) | Steane=[1, 1, 1, 1, 1, 1, 1]", "2.00 bits/qubit · 0xA577 == 0xA577",
         "Quantum Superdense 2.00 bits/qubit · CHSH S=2.774 · Steane repaired err qubit #3", 16},
        {"reversible", "0 Erased · 94% Adiabatic", "4-of-8 Sym#13: 0x3A <-> 0x59", "01011001 (Hamming=4)",
         "Inverse Fredkin cascade recovered 0x3A == 0x3A",
         "Reversible 4-of-8 Fredkin: 0 bits erased · 94% charge recovery · 0x3A <-> 0x59", 16},
        {"homomorphic", "0 Bits (Zero-Trust Relay)", "Enc(5)+Enc(6) -> 11 == 11",
         "c_sum=(a=[1726, 2343, 3689, 3926], b=54) mod 4093", "Decrypted relay aggregate = 11 (exact 5+6)",
         "Homomorphic LWE mod 4093: 0-bit relay exposure · Enc(5)+Enc(6) decrypts to 11", 16},
        {"neuromorphic", "3.55 bits/spike · 0.8% Duty", "+/-0 us on 9 AER spikes",
         "AER_t=[100, 160, 188, 240, 276, 408, 548, 648, 764]", "0xCAFE2415 -> 0xCAFE2415 (EXACT)",
         "Neuromorphic AER: 9 spikes · 3.55 bits/spike · 0.8% duty · Exact 0xCAFE2415", 24},
        {"thermodynamic", "+8.4 dB @ D=45", "4/4 Bipolar Barrier Transitions",
         "Kramers Double-Well (x_end=-1200, bath D=45)", "Output SNR 6.9 dB from -4.0 dB sub-threshold drive",
         "Thermodynamic Bistable RX: +8.4 dB Stochastic-Resonance gain @ D=45", 16},
        {"probabilistic", "4.00x (Same Freq/Slot)", "m=[1, 1, -1, 1] == u_true",
         "h_rx=[144, 92, -84, 80] -> Spins=[1, 1, -1, 1]", "4/4 overlapping users locked in 24 p-bit sweeps",
         "Probabilistic p-Bit MUD: 4.00x co-channel recovery · converged m=[1, 1, -1, 1]", 24},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        const auto run = rf::run_paradigm(c.mode, 120, 45, 3);
        EXPECT_EQ(run.metric1, c.metric1);
        EXPECT_EQ(run.metric2, c.metric2);
        EXPECT_EQ(run.encoded, c.encoded);
        EXPECT_EQ(run.decoded, c.decoded);
        EXPECT_EQ(run.summary, c.summary);
        EXPECT_EQ(run.series.size(), c.series_size);
        EXPECT_TRUE(run.exact);
        EXPECT_TRUE(run.ok);
        // The thermodynamic mode puts its own output SNR here, 6.9 dB as in its decoded text. The
        // other modes hand the input SNR back.
        EXPECT_EQ(run.snr_x10, c.mode == "thermodynamic" ? 69 : 120);
    }
}

TEST(ParadigmRunner, DefaultSeries) {
    struct Case {
        std::string_view mode;
        Series series;
    };
    // The DNA series maps the strand letter by letter: A is 25, T 40, C 55 and G 80. The
    // homomorphic one lists both ciphertexts, their sum modulo 4093 and the scaled plain sum: 421
    // + 1305 = 1726, 3276 + 871 = 4147 becomes 54, and 2816 is 11 * 256. The quantum one starts at
    // S / 10, 277 for 2.774. The probabilistic one never rises, from -72 down to -400.
    const Case kCases[] = {
        {"dna", {40, 25, 80, 55, 80, 40, 55, 40, 55, 25, 80, 25, 40, 80, 40, 25, 55, 80, 55, 25}},
        {"quantum", {277, 273, 269, 266, 262, 258, 254, 250, 247, 243, 239, 235, 231, 228, 224, 220}},
        {"homomorphic", {421, 1829, 912, 3044, 3276, 1305, 514, 2777, 882, 871, 1726, 2343, 3689, 3926, 54, 2816}},
        {"neuromorphic", {100, 8, 100, 100, 8, 100, 100, 8, 8, 8, 8, 100, 8, 8, 8, 8, 100, 8, 8, 8, 100, 8, 8, 8}},
        {"thermodynamic", {46, 61, 72, 80, 84, 84, 80, 72, 61, 46, 26, 12, 12, 12, 12, 12}},
        {"probabilistic", {-72,  -72,  -200, -400, -400, -400, -400, -400, -400, -400, -400, -400,
                           -400, -400, -400, -400, -400, -400, -400, -400, -400, -400, -400, -400}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(rf::run_paradigm(c.mode, 120, 45, 3).series, c.series);
    }
}

// Shows how far seed and aux may move before a decode stops being exact; ok has to follow exact in
// each row.
TEST(ParadigmRunner, OtherSeedsAndAux) {
    struct Case {
        std::string_view mode;
        uint64_t seed;
        uint16_t aux;
        std::string_view metric2, encoded;
        bool exact;
    };
    // The second homomorphic operand is aux + 3 in 16 bits, so 65535 gives 2. Each unit of the sum
    // adds 256 to b modulo 4093: from 11 to 14 it goes from 54 to 822. Sums decode modulo 16, so 5
    // + 23 = 28 comes back as 12, and b is 54 + 17 * 256 - 4093 = 313. The neuromorphic jitter
    // fits aux modulo 3: 1 gives 1 us, 5 gives 2 us and the default 3 gives none. It moves every
    // second spike, as 160 to 161 and 240 to 241.
    const Case kCases[] = {
        {"homomorphic", 4, 5, "Enc(6)+Enc(8) -> 14 == 14", "c_sum=(a=[1726, 2343, 3689, 3926], b=822) mod 4093", true},
        // A large b wraps the ciphertext: the decode is no longer the plain sum.
        {"homomorphic", 45, 65535, "Enc(5)+Enc(2) -> 7 == 7", "c_sum=(a=[1726, 2343, 3689, 3926], b=3123) mod 4093",
         true},
        {"homomorphic", 45, 20, "Enc(5)+Enc(23) -> 12 == 28", "c_sum=(a=[1726, 2343, 3689, 3926], b=313) mod 4093",
         false},
        // Jitter up to 2 us is rounded away by the interval decoder.
        {"neuromorphic", 45, 1, "+/-1 us on 9 AER spikes", "AER_t=[100, 161, 188, 241, 276, 409, 548, 649, 764]", true},
        {"neuromorphic", 45, 5, "+/-2 us on 9 AER spikes", "AER_t=[100, 162, 188, 242, 276, 410, 548, 650, 764]", true},
        {"reversible", 16, 3, "4-of-8 Sym#0: 0x0F <-> 0xF0", "11110000 (Hamming=4)", true},
        {"reversible", 65536 + 15, 3, "4-of-8 Sym#15: 0x47 <-> 0xE2", "11100010 (Hamming=4)", true},
        // An even seed sends the other user pattern.
        {"probabilistic", 44, 3, "m=[1, -1, 1, -1] == u_true", "h_rx=[56, -56, 56, -56] -> Spins=[1, -1, 1, -1]", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mode << " seed " << c.seed << " aux " << c.aux);
        const auto run = rf::run_paradigm(c.mode, 120, c.seed, c.aux);
        EXPECT_EQ(run.metric2, c.metric2);
        EXPECT_EQ(run.encoded, c.encoded);
        EXPECT_EQ(run.exact, c.exact);
        EXPECT_EQ(run.ok, c.exact);
    }
}

// Here aux picks the bit of the seven-bit codeword that is flipped, and an odd seed sends all
// ones. For bits 3, 4 and 5 the syndrome is the position plus one: aux 3 gives s=4, and the
// codeword comes back as seven ones.
TEST(ParadigmRunner, QuantumErrorPositions) {
    struct Case {
        uint16_t aux;
        int syndrome;
        std::string_view codeword;
        bool exact;
    };
    constexpr Case kCases[] = {
        {0, 0, "[0, 1, 1, 1, 1, 1, 1]", false},  // bit 0 is not covered: the run is inexact
        {1, 0, "[1, 0, 1, 1, 1, 1, 1]", true},  {2, 0, "[1, 1, 0, 1, 1, 1, 1]", true},
        {3, 4, "[1, 1, 1, 1, 1, 1, 1]", true},  {4, 5, "[1, 1, 1, 1, 1, 1, 1]", true},
        {5, 6, "[1, 1, 1, 1, 1, 1, 1]", true},  {6, 0, "[1, 1, 1, 1, 1, 1, 0]", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.aux);
        const auto run = rf::run_paradigm("quantum", 120, 45, c.aux);
        EXPECT_EQ(run.metric2, "Qubit #" + std::to_string(c.aux) +
                                   " Flipped -> Syndrome s=" + std::to_string(c.syndrome) + " Repaired");
        EXPECT_TRUE(run.encoded.ends_with("Steane=" + std::string(c.codeword)));
        EXPECT_EQ(run.exact, c.exact);
        // Positions 0 to 6 exist in the codeword, so the flag must stay clear here, even for the
        // run that is not exact.
        EXPECT_FALSE(run.aux_out_of_range);
    }
    // An even seed sends zeros; the error on bit 4 is repaired the same way.
    EXPECT_TRUE(rf::run_paradigm("quantum", 120, 44, 4).encoded.ends_with("Steane=[0, 0, 0, 0, 0, 0, 0]"));

    // Past the seventh bit nothing is injected, and the run says so.
    for (uint16_t aux : {uint16_t{7}, uint16_t{100}, uint16_t{65535}}) {
        SCOPED_TRACE(aux);
        const auto run = rf::run_paradigm("quantum", 120, 45, aux);
        // The flag is what separates an untouched codeword from a repaired one, since both end as
        // seven ones with exact set.
        EXPECT_TRUE(run.aux_out_of_range);
        EXPECT_TRUE(run.encoded.ends_with("Steane=[1, 1, 1, 1, 1, 1, 1]"));
        EXPECT_TRUE(run.exact);
        EXPECT_EQ(run.metric2, "Qubit #" + std::to_string(aux) + " Outside Codeword -> Syndrome s=0 No Error Injected");
    }
    // S wraps modulo 65536: 2828 - 18 * 200 = -772 -> 64764.
    EXPECT_EQ(rf::run_paradigm("quantum", 120, 45, 200).metric1, "S=2.764 (NONLOCAL > 2)");
    EXPECT_EQ(rf::run_paradigm("quantum", 120, 45, 200).series.front(), 6476);
}

// In this mode the seed sets the bath level D: its low 16 bits are used, with 10 as the least, so
// seeds 0 and 10 give the same run and 65536 + 45 gives D=45. The runs with 4 of 4 transitions are
// exact, those with 1 of 4 are not.
TEST(ParadigmRunner, Thermodynamic) {
    struct Case {
        uint64_t seed;
        int32_t snr_x10;
        std::string_view metric1, metric2, encoded, decoded;
        bool exact;
    };
    // The output SNR fits the gain plus the smaller of the input and -15, in tenths of a dB. At
    // 120 it is 84 - 15 = 69, and at -100 it is 84 - 100 = -16, printed as -1.6. The lowest
    // int32_t gives -2147483648 + 84 = -2147483564, which stays in range and prints as
    // -214748356.4.
    const Case kCases[] = {
        // The restoring term is x * (10000 - x^2/100) taken first, then / 4000; the other
        // grouping would end at x = -735 with 4 transitions.
        {0, 120, "+4.6 dB @ D=10", "1/4 Bipolar Barrier Transitions", "Kramers Double-Well (x_end=133, bath D=10)",
         "Output SNR 3.1 dB from -4.0 dB sub-threshold drive", false},
        // Here the other grouping would end at x = -282 with 2 transitions.
        {20, 120, "+6.1 dB @ D=20", "4/4 Bipolar Barrier Transitions", "Kramers Double-Well (x_end=-1154, bath D=20)",
         "Output SNR 4.6 dB from -4.0 dB sub-threshold drive", true},
        {10, 120, "+4.6 dB @ D=10", "1/4 Bipolar Barrier Transitions", "Kramers Double-Well (x_end=133, bath D=10)",
         "Output SNR 3.1 dB from -4.0 dB sub-threshold drive", false},
        {45, -100, "+8.4 dB @ D=45", "4/4 Bipolar Barrier Transitions", "Kramers Double-Well (x_end=-1200, bath D=45)",
         "Output SNR -1.6 dB from -4.0 dB sub-threshold drive", true},
        {45, -90, "+8.4 dB @ D=45", "4/4 Bipolar Barrier Transitions", "Kramers Double-Well (x_end=-1200, bath D=45)",
         "Output SNR -0.6 dB from -4.0 dB sub-threshold drive", true},
        {65536 + 45, std::numeric_limits<int32_t>::min(), "+8.4 dB @ D=45", "4/4 Bipolar Barrier Transitions",
         "Kramers Double-Well (x_end=-1200, bath D=45)", "Output SNR -214748356.4 dB from -4.0 dB sub-threshold drive",
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " snr " << c.snr_x10);
        const auto run = rf::run_paradigm("thermodynamic", c.snr_x10, c.seed, 3);
        EXPECT_EQ(run.metric1, c.metric1);
        EXPECT_EQ(run.metric2, c.metric2);
        EXPECT_EQ(run.encoded, c.encoded);
        EXPECT_EQ(run.decoded, c.decoded);
        EXPECT_EQ(run.exact, c.exact);
    }
    // Above D = 165 no gain level qualifies: G = 15, and S = 15 - 15 = 0.
    const auto cold = rf::run_paradigm("thermodynamic", 120, 166, 3);
    // 165 is the last level with a gain from the table, 12 tenths, as in the tail of the default
    // series. One step further the fallback of 15 applies, so the gain goes up slightly from 1.2
    // to 1.5 dB.
    EXPECT_EQ(cold.metric1, "+1.5 dB @ D=166");
    EXPECT_EQ(cold.snr_x10, 0);
    EXPECT_EQ(cold.decoded, "Output SNR 0.0 dB from -4.0 dB sub-threshold drive");
    EXPECT_EQ(rf::run_paradigm("thermodynamic", 120, 165, 3).metric1, "+1.2 dB @ D=165");
}

// Runs each catalogue mode at the ends of the seed, aux and SNR ranges: 7 * 4 * 3 * 3 = 252 runs
// for seven cards. The results themselves are not compared. What must hold is that exact equals
// ok, that the requested mode ran, and that the series has at least one value, so a caller may
// read its first entry.
TEST(ParadigmRunner, ExtremeInputsStayDefined) {
    const auto cards = rf::build_paradigm_catalog();
    for (const auto& card : cards) {
        for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{65535}, std::numeric_limits<uint64_t>::max()}) {
            for (uint16_t aux : {uint16_t{0}, uint16_t{6}, uint16_t{65535}}) {
                for (int32_t snr : {std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max()}) {
                    const auto run = rf::run_paradigm(card.key, snr, seed, aux);
                    EXPECT_EQ(run.exact, run.ok);
                    EXPECT_EQ(run.mode, card.key);
                    EXPECT_FALSE(run.series.empty());
                }
            }
        }
    }
}

}  // namespace paradigms_test
}  // namespace
