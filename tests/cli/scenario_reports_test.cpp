// dtn-fhss, isac-ntn and continuum: the printed reports, the JSON form and the statuses.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "cli/report_json.hpp"
#include "support/run_exe.hpp"

namespace {
namespace scenario_reports_test {

using testsupport::run_cli;

// The whole standard output of dtn-fhss, four lines, compared byte for byte, so a changed rounding
// or separator fails as surely as a changed figure. The JSON test reads the same run through its
// fields: 135B here is `wire_bytes` there. The figures also hang together: 20 measurements out of
// 64 give the 3.2x compression.
const std::string kDtnText =
    "RFC 9171 DTN BPv7 · 135B CBOR · X.25 CRC16=true · life=3600s gap=480s · custody=true\n"
    "FHSS Part-15.247 · 59/64 ch · +17.7 dB PG · jam 10->0 (100% avoided) · PASS_PART15_247\n"
    "2x2 Alamouti STBC · Order-4 Div · Tag=ZMSTBC2X CRC=true (SISO=false) · +16.8 dB div gain\n"
    "Sub-Nyquist OMP (20/64 meas · 3.2x compression · 68% ADC save) · support_exact=true\n";

// The text form of isac-ntn, three lines; the SIB19 line is split over two literals with no line
// feed between them. Some figures check each other: the slice shares 35 + 35 + 30 use up the 100
// PRBs, and a 750 km slant path there and back at the speed of light takes about 5003 us.
const std::string kIsacText =
    "ISAC 6G (32 SC) · Range 41.6 m / Vel -4.6 m/s (CRLB 636 mm) · QPSK `ZM6GISAC` CRC=true (EVM 2.9%)\n"
    "Rel-19 SIB19 (550 km @ 45 deg · 2010 MHz) · Slant 750 km · TA 5003 us · Doppler -33053 Hz · Margin 32.1 dB "
    "(closes=true)\n"
    "O-RAN E2SM-RC (100 PRBs · 3550 MHz · SoC 80%) · URLLC=35 / 48B=35 / Bulk=30 · Lat 560 us · 1170 uJ/TTI\n";

// The verdict and one line per engine, without the receipts that the single modes append. The
// ORBGRAND and multi-orbit lines come from other inputs than their single modes use (flips=2 and
// 18 queries here, flips=1 and 2 queries there), so those expectations cannot be built from this
// text.
const std::string kSelfTest =
    "continuum self-test PASS\n"
    "  OTFS 8x8 @ 36000 Hz (4 taps): SINR 16.1 dB vs OFDM -4.0 dB (+20.1 dB gain) · BER 0.4% vs 26.0%\n"
    "  ORBGRAND (16,11): flips=2 -> 18 queries (EXACT, 66 pJ/bit) · PPV R*=2.64 vs C=2.85 bpcu (-7% @ 564b)\n"
    "  Multi-Orbit Ka-Band + L-Band Weather Failover · Slant 10466 km · Array +19.2 dBi · Margin 11.50 dB · GF(256) "
    "(7,4) drop=3 PASS\n"
    "  Tile 1.00 m^2 @ 500.0 W -> Eq Temp 269.1 K (-4.0 C, PASS margin) · 1550nm OISL 14.44 dB (LOCK)\n"
    "  RIS 256-elem (2-bit) @ 915 MHz: Steer -20° -> 35° (target 35°) · +40.6 dB NLOS gain · 8 mW\n";

// One successful run: `args` starts with the command name, and `out` is the complete standard
// output with its last line feed.
struct Case {
    std::vector<std::string> args;
    std::string out;
};

// For runs that must succeed silently: status 0, the exact text and nothing on standard error. The
// checks are EXPECTs, so one bad case does not hide the later ones, and the trace names the
// arguments that failed.
void expect_runs(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// A mode that matches no engine exactly runs the self-test and still ends with status 0. Of two
// modes the last one wins (ris, then otfs, prints OTFS), but a closing `--mode` without a value
// leaves the earlier otfs in force.
TEST(ContinuumCommand, ModesAndSelfTest) {
    // Receipt prefixes: BLAKE3 of each engine's machine line, checked with b3sum.
    expect_runs({
        {{"continuum"}, kSelfTest},
        {{"continuum", "--mode", "self-test"}, kSelfTest},
        {{"continuum", "--mode", "OTFS"}, kSelfTest},   // not lower-cased
        {{"continuum", "--mode", " otfs"}, kSelfTest},  // not trimmed
        {{"continuum", "--mode"}, kSelfTest},           // value option in the last place
        {{"continuum", "--mode", "otfs", "--mode"},
         "OTFS 8x8 @ 36000 Hz (4 taps): SINR 16.1 dB vs OFDM -4.0 dB (+20.1 dB "
         "gain) · BER 0.4% vs 26.0% [receipt f9e3984c86b6]\n"},
        {{"continuum", "--mode", "ris", "--mode", "otfs"},
         "OTFS 8x8 @ 36000 Hz (4 taps): SINR 16.1 dB vs OFDM -4.0 dB (+20.1 dB gain) · BER 0.4% vs 26.0% [receipt "
         "f9e3984c86b6]\n"},
        {{"continuum", "--mode", "grand"},
         "ORBGRAND (16,11): flips=1 -> 2 queries (EXACT, 18 pJ/bit) · PPV R*=2.64 vs C=2.85 bpcu (-7% @ 564b) [receipt "
         "655037b4dcc8]\n"},
        {{"continuum", "--mode", "multi-orbit"},
         "2.402 GHz Standard BLE Burst -> 550 km Phased-Array LEO · Slant 892 km · Array +26.0 dBi · Margin 11.50 dB · "
         "GF(256) (7,4) drop=2 PASS [receipt 43c2c4661b64]\n"},
        {{"continuum", "--mode", "orbital-tile"},
         "Tile 1.00 m^2 @ 500.0 W -> Eq Temp 269.1 K (-4.0 C, PASS margin) · 1550nm OISL 14.44 dB (LOCK) [receipt "
         "c3f89861eee5]\n"},
        {{"continuum", "--mode", "ris"},
         "RIS 256-elem (2-bit) @ 915 MHz: Steer -20° -> 35° (target 35°) · +40.6 dB NLOS gain · 8 mW [receipt "
         "0c5139392995]\n"},
    });
}

// The exact word `--json` alone selects JSON. Near misses and unknown arguments are ignored rather
// than refused, so each row prints the plain text with status 0.
TEST(DtnFhssCommand, TextReport) {
    expect_runs({
        {{"dtn-fhss"}, kDtnText},
        {{"dtn-fhss", "--JSON"}, kDtnText},
        {{"dtn-fhss", "--json=1"}, kDtnText},
        {{"dtn-fhss", "json", "-json", "--verbose"}, kDtnText},
    });
}

// The same strict flag matching as for dtn-fhss.
TEST(IsacNtnCommand, TextReport) {
    expect_runs({
        {{"isac-ntn"}, kIsacText},
        {{"isac-ntn", "--JSON"}, kIsacText},
        {{"isac-ntn", "--json=1"}, kIsacText},
    });
}

// The keys of one section, in the order nlohmann keeps them (ascending bytes).
std::vector<std::string> keys_of(const nlohmann::json& object) {
    // Compared with a full literal list, the result exposes a missing, an added or a renamed key
    // alike.
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST(DtnFhssCommand, JsonReport) {
    const auto r = run_cli({"dtn-fhss", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The same bytes wherever the flag stands.
    EXPECT_EQ(run_cli({"dtn-fhss", "x", "--json"}).out, r.out);
    // Repeating the flag does not toggle it. Comparing separate runs also requires the report to
    // be the same each time, so a field such as a clock time would break this test.
    EXPECT_EQ(run_cli({"dtn-fhss", "--json", "--json", "y"}).out, r.out);
    // Has to stop the test here: back() on an empty string is undefined.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    // These 17 bytes fix the two-space indent, the space after the colon and `dtn_bpv7` as the
    // first section.
    EXPECT_EQ(r.out.substr(0, 17), "{\n  \"dtn_bpv7\": {");
    const auto json = nlohmann::json::parse(r.out);
    // `ok` stands between two sections because keys sort by bytes: "ok" comes before "omp_sparse",
    // k being less than m.
    EXPECT_EQ(keys_of(json), (std::vector<std::string>{"dtn_bpv7", "fhss", "mimo_stbc", "ok", "omp_sparse"}));
    EXPECT_EQ(
        keys_of(json["dtn_bpv7"]),
        (std::vector<std::string>{"blake3_receipt", "bundle_version", "cbor_hex", "crc16_valid", "custody_accepted",
                                  "dest_eid", "expired", "holdover_margin_sec", "lifetime_sec", "ok", "pass_gap_sec",
                                  "payload_bytes", "src_eid", "summary", "wire_bytes"}));
    // The size of an object is its number of keys, so a field added to or dropped from these
    // sections fails here without each name being listed.
    EXPECT_EQ(json["fhss"].size(), 16u);
    EXPECT_EQ(json["mimo_stbc"].size(), 13u);
    EXPECT_EQ(json["omp_sparse"].size(), 13u);
    EXPECT_EQ(json["ok"], true);
    EXPECT_EQ(json["dtn_bpv7"]["wire_bytes"], 135);
    EXPECT_EQ(json["fhss"]["hop_freqs_khz_64"].size(), 64u);
    EXPECT_EQ(json["fhss"]["hop_freqs_khz_64"][0], 908200);
    EXPECT_EQ(json["mimo_stbc"]["recovered_tag"], "ZMSTBC2X");
    EXPECT_EQ(json["mimo_stbc"]["constellation_i_32"].size(), 32u);
    // The same bins as `expected_bins` in the last check below, which is what support_exact=true
    // in the text report states.
    EXPECT_EQ(json["omp_sparse"]["recovered_bins"], (std::vector<int>{9, 27, 51}));
    // Text as raw UTF-8, not escaped.
    EXPECT_NE(r.out.find("\"summary\": \"RFC 9171 DTN BPv7 · 135B CBOR"), std::string::npos);
    // One array element per line.
    EXPECT_NE(r.out.find("\"expected_bins\": [\n      9,\n      27,\n      51\n    ],"), std::string::npos);
}

TEST(IsacNtnCommand, JsonReport) {
    const auto r = run_cli({"isac-ntn", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Stray words on both sides of the flag change nothing.
    EXPECT_EQ(run_cli({"isac-ntn", "a", "--json", "b"}).out, r.out);
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(keys_of(json), (std::vector<std::string>{"isac", "ntn_sib19", "ok", "oran_slice"}));
    EXPECT_EQ(json["isac"].size(), 14u);
    EXPECT_EQ(json["ntn_sib19"].size(), 16u);
    EXPECT_EQ(json["oran_slice"].size(), 16u);
    EXPECT_EQ(json["ok"], true);
    // The PDU is compared whole, as 48 lower-case digits for 24 bytes, so a change to any encoded
    // field shows up here.
    EXPECT_EQ(json["ntn_sib19"]["sib19_pdu_hex"], "5342313902262d01000007da0000138bffff7ee30030ae43");
    EXPECT_EQ(json["isac"]["range_doppler_64"].size(), 64u);
    EXPECT_EQ(json["oran_slice"]["prb_map_16"].size(), 16u);
    // The -4.6 m/s of the text report, held as an integer in tenths: -46.
    EXPECT_EQ(json["isac"]["est_vel_dms"], -46);
}

// Calls the printer directly, for forms the reports may not contain: an empty array, a control
// character and invalid UTF-8.
TEST(ReportJson, PrintedForm) {
    // nlohmann reads a braced list of pairs that each start with a string as an object, so the
    // arrays are spelled as vectors to stay arrays. The keys are given out of order on purpose: b
    // before a, and z before a inside it.
    const nlohmann::json value = {
        {"b", {{"z", 1}, {"a", std::vector<int>{-1, 2}}}},
        {"a", "x · y \xEF\xBF\xBD \x01\n\"\\"},
        {"c", std::vector<int>{}},
        {"d", false},
    };
    // The keys come out sorted at both levels, the empty array stays on one line, and the text
    // ends with a line feed. Valid UTF-8 passes through raw, while the byte 0x01, the line feed,
    // the quote and the backslash are escaped.
    EXPECT_EQ(cli::pretty_json(value),
              "{\n"
              "  \"a\": \"x · y \xEF\xBF\xBD \\u0001\\n\\\"\\\\\",\n"
              "  \"b\": {\n"
              "    \"a\": [\n"
              "      -1,\n"
              "      2\n"
              "    ],\n"
              "    \"z\": 1\n"
              "  },\n"
              "  \"c\": [],\n"
              "  \"d\": false\n"
              "}\n");
    // A text that is not valid UTF-8 prints its bad byte as U+FFFD instead of failing.
    EXPECT_EQ(cli::pretty_json(nlohmann::json{{"t", "a\xFF"}}), "{\n  \"t\": \"a\xEF\xBF\xBD\"\n}\n");
}

}  // namespace scenario_reports_test
}  // namespace
