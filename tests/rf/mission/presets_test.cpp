/*
 * Runs the built-in presets at chosen levels and compares the snapshots with expected values. The
 * first test pins one snapshot in detail at level 145; later ones vary the level or the preset id
 * against the same figures. The expected spectrum also feeds the digest test, so a change to the
 * spectrum formula shows up in both places. The SigMF tests call the metadata check and its field
 * search directly on short texts, and the last test reads the check's result out of the presets'
 * snapshots.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "rf/mission/presets.hpp"

namespace {
namespace presets_test {

using rf::run_mission_preset;

struct Point {
    int16_t i, q;
    bool operator==(const Point&) const = default;
};
Point unpack(uint32_t word) { return {static_cast<int16_t>(word & 0xFFFF), static_cast<int16_t>(word >> 16)}; }

// The spectrum of the system's preset at level 145, bin by bin: the flank ripple
// 14 * ((4 + 3j) mod 5) - 9845 outside bins 20..44, the lobe skirts -9540 - 28 (|j - 32| - 6),
// the main lobe around bin 32, and the spur of 966 on bins 50 and 51.
constexpr std::array<int32_t, 64> kSpectrum145 = {
    -9789, -9817, -9845, -9803, -9831, -9789, -9817, -9845, -9803, -9831,  //  0..9
    -9789, -9817, -9845, -9803, -9831, -9789, -9817, -9845, -9803, -9831,  // 10..19
    -9708, -9680, -9652, -9624, -9596, -9568,                              // 20..25
    -9055, -8839, -8663, -8526, -8428, -8369, -8350, -8369, -8428, -8526,  // 26..35
    -8663, -8839, -9055,                                                   // 36..38
    -9568, -9596, -9624, -9652, -9680, -9708,                              // 39..44
    -9789, -9817, -9845, -9803, -9831, -8823, -8851, -9845, -9803, -9831,  // 45..54
    -9789, -9817, -9845, -9803, -9831, -9789, -9817, -9845, -9803,         // 55..63
};

TEST(MissionSnapshot, SystemPresetAtLevel145) {
    const auto s = run_mission_preset(145);
    EXPECT_EQ(s.preset_id, "ism_915_lora_burst");
    EXPECT_EQ(s.title, "915 MHz Sub-GHz CSS + 48B Brick");
    EXPECT_EQ(s.modulation, "LoRa CSS SF7");
    // Compares all 64 bins at once, so a change to the ripple, the skirts, the lobe or the spur
    // fails here.
    EXPECT_EQ(s.spectrum_cdb, kSpectrum145);
    EXPECT_EQ(s.peak_cdb, -8350);
    EXPECT_EQ(s.peak_bin, 32u);
    // The floor under the peak is 230 above the peak value of -8350, so the strongest bin is
    // missing from the detections and only the spur bins remain.
    EXPECT_EQ(s.floor_cdb[32], -8120);
    EXPECT_EQ(s.detections, (std::vector<uint64_t>{50, 51}));
    EXPECT_FALSE(s.demod_active);
    EXPECT_EQ(s.center_khz, 915'000u);
    EXPECT_EQ(s.bandwidth_khz, 125u);
    EXPECT_EQ(s.bitrate_bps, 5468u);
    EXPECT_EQ(s.noise_floor_cdb, -9800);
    EXPECT_EQ(s.snr_db_x10, 145u);
    EXPECT_EQ(s.cfar_pj, 61u);

    // Divisions truncate toward zero: -705 * 72 / 100 is -507, not -508.
    const Point kFirst[] = {{760, -60}, {467, 427}, {101, 619}, {-487, 608}};
    // Before noise the points step by 45 degrees: (720, 0), (507, 507), (0, 720), (-507, 507). The
    // offsets added to them are (40, -60), (-40, -80), (101, -101) and (20, 101).
    for (size_t l = 0; l < std::size(kFirst); ++l) EXPECT_EQ(unpack(s.constellation[l]), kFirst[l]) << l;

    // Waterfall rows shift by (3r mod 7) - 3 bins and add a (17r + 11m) mod 7 ripple.
    EXPECT_EQ(s.waterfall[0][0], -9803 - 105);  // row 0 reads 3 bins to the right
    // Column 29 shows bin 32, the peak, because of the 3-bin shift. 11 * 29 = 319 leaves 4 mod 7,
    // so the ripple adds 4 * 35 - 105 = 35.
    EXPECT_EQ(s.waterfall[0][29], 4 * 35 - 8350 - 105);
    EXPECT_EQ(s.waterfall[1][32], 5 * 35 - 8350 - 105);  // row 1 is unshifted
    EXPECT_EQ(s.waterfall[11][0], 5 * 35 - 9789 - 105);  // row 11 shifts left, clamped at bin 0
    // Row 11 is shifted by 33 mod 7 - 3 = 2, so column 63 reads bin 61, which is -9817. (187 +
    // 693) mod 7 is 5, hence the factor of 35.
    EXPECT_EQ(s.waterfall[11][63], 5 * 35 - 9817 - 105);

    EXPECT_EQ(rf::check_status_text(s.sigmf.code), "PASS");
    EXPECT_TRUE(s.sigmf.compliant);
    EXPECT_EQ(s.sigmf.message,
              "SigMF verified @ 915000000 Hz (1000000 sps) \u2014 fixed non-scanning SAW channel compliant.");
    EXPECT_EQ(s.sigmf.hw, "ZM-Unit-SDR Sub-GHz SAW");
    EXPECT_EQ(s.frame, rf::dissect::dissect_hex_text(rf::dissect::DEFAULT_SAMPLE_FRAME_HEX));
    EXPECT_EQ(s.touchstone, rf::analyze_touchstone_s1p(rf::BUILTIN_S1P_SWEEP, 915'000));
    EXPECT_EQ(s.touchstone.freq_khz, 915'000u);
    // The flowgraph is built with the demodulator flag cleared, in line with demod_active above.
    EXPECT_EQ(s.flowgraph, rf::build_default_flowgraph(false));
}

TEST(MissionSnapshot, DigestCoversIdLevelOffsetAndSpectrum) {
    const auto s = run_mission_preset(145);
    // The digest input starts with the bare characters of the id, with no length and no
    // terminator.
    std::string bytes = "ism_915_lora_burst";
    const auto le32 = [&](uint32_t v) {
        // Shifting out the low byte first gives little-endian bytes on any host.
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(v >> (8 * k)));
    };
    le32(145);
    le32(650);
    // Negative values go in as their 32-bit two's complement pattern, which the cast to unsigned
    // keeps.
    for (int32_t v : kSpectrum145) le32(static_cast<uint32_t>(v));
    EXPECT_EQ(bytes.size(), 18u + 4 + 4 + 256);
    // This check shows which bytes are hashed and in what order. The fixed digest after it also
    // catches a change in the hash function, which would alter both sides here alike.
    EXPECT_EQ(s.digest_hex, base::blake3_hex(bytes));
    EXPECT_EQ(s.digest_hex, "e37447ca070104fa8f674a0a6c3f89c2734e096a7391baf7814a5e16c9926a67");
}

TEST(MissionSnapshot, StudioLevels) {
    struct Case {
        uint32_t level;
        int32_t peak;
        int32_t spur;
    };
    // The peak is 10 * level - 9800, so 145 gives -8350. The spur is 20 * level * 21846 / 65536,
    // truncated: 2900 gives 966 and 3200 gives 1066.
    constexpr Case kCases[] = {
        {145, -8350, 966}, {150, -8300, 1000}, {155, -8250, 1033}, {160, -8200, 1066}, {165, -8150, 1100}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.level);
        const auto s = run_mission_preset(c.level);
        EXPECT_EQ(s.peak_cdb, c.peak);
        EXPECT_EQ(s.peak_bin, 32u);
        // Bins 50 and 51 keep their own flank ripple, -9789 and -9817, and the same spur is added
        // to both.
        EXPECT_EQ(s.spectrum_cdb[50], -9789 + c.spur);
        EXPECT_EQ(s.spectrum_cdb[51], -9817 + c.spur);
        // The floor of the main lobe stays above the lobe: only the spur bins are detected.
        EXPECT_EQ(s.detections, (std::vector<uint64_t>{50, 51}));
        EXPECT_EQ(s.snr_db_x10, c.level);
        for (uint32_t word : s.constellation) {
            const Point p = unpack(word);
            EXPECT_LE(std::abs(p.i), 980);
            EXPECT_LE(std::abs(p.q), 980);
        }
    }
}

TEST(MissionSnapshot, SpurWrapsAtLargeLevels) {
    // 2 * 10 * 5000 = 100000 keeps its low 16 bits, 34464: S = 34464 * 21846 / 65536 = 11488.
    EXPECT_EQ(run_mission_preset(5000).spectrum_cdb[50], -9789 + 11488);
    // Levels at or below 30 use the 600 minimum: S = 1200 * 21846 / 65536 = 400.
    EXPECT_EQ(run_mission_preset(0).spectrum_cdb[50], -9789 + 400);
    EXPECT_EQ(run_mission_preset(30).spectrum_cdb[50], -9789 + 400);
}

TEST(MissionSnapshot, AnyLevelGivesACompleteSnapshot) {
    // The list includes both sides of the 32-bit sign bit and the largest uint32_t, where ten
    // times the level no longer fits in 32 bits.
    for (uint32_t level : {0u, 1u, 280u, 1000u, 209'715u, 1'000'000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(level);
        const auto s = run_mission_preset(level);
        // The level is reported as it was passed in, even where the signal arithmetic limits or
        // wraps it.
        EXPECT_EQ(s.snr_db_x10, level);
        EXPECT_EQ(s.digest_hex.size(), 64u);
        EXPECT_LT(s.peak_bin, 64u);
        for (uint32_t word : s.constellation) {
            // The amplitude bound has to hold at extreme levels too, not only at the studio ones.
            const Point p = unpack(word);
            EXPECT_LE(std::abs(p.i), 980);
            EXPECT_LE(std::abs(p.q), 980);
        }
    }
}

TEST(MissionSnapshot, PresetSelection) {
    struct Case {
        const char* wanted;
        const char* id;
        // The sweep row expected for the preset: its frequency is first clamped to 880 to 950 MHz,
        // then the nearest row is taken.
        uint64_t touchstone_khz;
        // Bin 0 tells the presets apart because the ripple's offset and modulus differ: the LoRa
        // row gives 14 * 4 - 9845 = -9789, the HaLow row 14 * 12 - 9845 = -9677.
        int32_t bin0;
    };
    const Case kCases[] = {
        {"ism_915_lora_burst", "ism_915_lora_burst", 915'000, -9789},
        {"ISM_915_LORA_BURST", "ism_915_lora_burst", 915'000, -9789},  // case is ignored
        {"HaLoW_908_OFDM_Mesh", "halow_908_ofdm_mesh", 910'000,        // the row nearest 908 MHz
         14 * (12 % 13) - 9845},
        {"ble_2402_beacon", "ble_2402_beacon", 950'000, 14 * (15 % 17) - 9845},        // target clamped to 950 MHz
        {"subsea_24khz_janus", "subsea_24khz_janus", 880'000, 14 * (24 % 25) - 9845},  // ... and to 880 MHz
        {"oisl_1550nm_orbit", "oisl_1550nm_orbit", 950'000, 14 * (40 % 41) - 9845},
        {"no_such_preset", "ism_915_lora_burst", 915'000, -9789},  // unknown: the first row
        {"", "ism_915_lora_burst", 915'000, -9789},
        {" ism_915_lora_burst", "ism_915_lora_burst", 915'000, -9789},  // not trimmed: no match, first row
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.wanted);
        const auto s = run_mission_preset(c.wanted, 145);
        EXPECT_EQ(s.preset_id, c.id);
        EXPECT_EQ(s.touchstone.freq_khz, c.touchstone_khz);
        EXPECT_EQ(s.spectrum_cdb[0], c.bin0);
        // The main lobe depends on the level alone in these rows, so the peak is the same
        // whichever preset runs.
        EXPECT_EQ(s.peak_cdb, -8350);
        EXPECT_EQ(rf::check_status_text(s.sigmf.code), "PASS");
    }
    // An unknown id runs the first row entirely, its digest included.
    EXPECT_EQ(run_mission_preset("no_such_preset", 150), run_mission_preset(150));
}

TEST(MissionSnapshot, OtherPresets) {
    // Point 0 gets the noise offsets (40, -60) in the presets checked here. At 45 degrees that
    // makes (507 + 40, 507 - 60), and at 0 degrees (720 + 40, -60).
    const auto halow = run_mission_preset("halow_908_ofdm_mesh", 145);
    EXPECT_EQ(halow.title, "908 MHz IEEE 802.11ah HaLow OFDM");
    EXPECT_EQ(halow.bandwidth_khz, 2000u);
    EXPECT_EQ(halow.bitrate_bps, 40625u);
    // The spur applies to this preset too; bin 50 lies on the lobe skirt (11 < 18 <= 22).
    EXPECT_EQ(halow.spectrum_cdb[50], -9540 - 28 * (18 - 11) + 966);
    // Order 4: the first point sits at 45 degrees, (705, 705) * 72 / 100 = 507 plus the noise offsets.
    EXPECT_EQ(unpack(halow.constellation[0]), (Point{547, 447}));
    // No waterfall shift outside the two presets that have one.
    EXPECT_EQ(halow.waterfall[0][5], halow.spectrum_cdb[5] + 55 % 7 * 35 - 105);

    const auto ble = run_mission_preset("ble_2402_beacon", 145);
    // No spur: bin 50 is flank ripple, b = 15 + 50 * 8 = 415.
    EXPECT_EQ(ble.spectrum_cdb[50], 14 * (415 % 17) - 9845);
    // Order 2: even points at 0 degrees, odd points at 180 degrees.
    EXPECT_EQ(unpack(ble.constellation[0]), (Point{760, -60}));
    EXPECT_EQ(unpack(ble.constellation[1]), (Point{-720 + 101 * (36 % 11 - 5) / 5, 101 * (56 % 11 - 5) / 5}));

    // The janus waterfall shifts by (5r mod 15) - 7: row 0 reads 7 bins to the right.
    const auto janus = run_mission_preset("subsea_24khz_janus", 145);
    // Row 0 and column 0 have a ripple term of 0, which leaves only the constant -105.
    EXPECT_EQ(janus.waterfall[0][0], janus.spectrum_cdb[7] - 105);
}

TEST(Sigmf, Check) {
    const std::string kPass = "SigMF verified @ {} Hz ({} sps) \u2014 fixed non-scanning SAW channel compliant.";
    const std::string kHalt = "E0406 statutory halt: Sub-960 MHz cellular scanning band blocked per 47 USC 302a(d).";
    const std::string kBad = "Expected valid SigMF JSON metadata object.";
    struct Case {
        const char* metadata;
        const char* code;
        uint64_t frequency_hz;
        uint64_t sample_rate;
    };
    // The blocked band includes both its ends, 824 and 894 MHz. A scan phrase in the text blocks
    // too, whatever its case, but its spacing must match exactly. A missing or unreadable number
    // falls back to 915000000 Hz or 1000000 sps. Text whose first non-blank character is not an
    // opening brace is E0401, with both numbers 0.
    const Case kCases[] = {
        {R"({"global":{"core:sample_rate":2000000,"core:frequency":915000000}})", "PASS", 915'000'000, 2'000'000},
        {R"({"global":{"core:frequency":850000000}})", "E0406", 850'000'000, 1'000'000},
        {R"({"global":{"core:frequency":824000000}})", "E0406", 824'000'000, 1'000'000},
        {R"({"global":{"core:frequency":823999999}})", "PASS", 823'999'999, 1'000'000},
        {R"({"global":{"core:frequency":894000000}})", "E0406", 894'000'000, 1'000'000},
        {R"({"global":{"core:frequency":894000001}})", "PASS", 894'000'001, 1'000'000},
        {R"({"core:description":"Cellular Scan of the corridor"})", "E0406", 915'000'000, 1'000'000},
        {R"({"core:description":"SUB-960 SCAN"})", "E0406", 915'000'000, 1'000'000},
        {R"({"core:description":"cellular  scan"})", "PASS", 915'000'000, 1'000'000},
        {"{}", "PASS", 915'000'000, 1'000'000},
        {"  \n{ not json at all", "PASS", 915'000'000, 1'000'000},               // a text search, not a parser
        {R"({"core:frequency": 	850000000})", "E0406", 850'000'000, 1'000'000},  // blanks after the colon
        {R"({"core:frequency"  :850000000})", "E0406", 850'000'000, 1'000'000},
        {R"({"core:frequency":"850000000"})", "PASS", 915'000'000, 1'000'000},  // quoted: no digits
        {R"({"core:frequency":-850000000})", "PASS", 915'000'000, 1'000'000},
        {R"({"core:frequency":99999999999999999999})", "PASS", 915'000'000, 1'000'000},  // past 64 bits
        {R"({"core:frequency":18446744073709551615})", "PASS", 18446744073709551615ull, 1'000'000},
        {R"({"core:frequency")", "PASS", 915'000'000, 1'000'000},                                          // no colon
        {R"({"core:frequency":850000000, "core:frequency":915000000})", "E0406", 850'000'000, 1'000'000},  // first wins
        {R"([{"core:frequency":915000000}])", "E0401", 0, 0},
        {"", "E0401", 0, 0},
        {" \t\n", "E0401", 0, 0},
        {"global: {}", "E0401", 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.metadata);
        const auto check = rf::check_sigmf_metadata(c.metadata);
        EXPECT_EQ(rf::check_status_text(check.code), c.code);
        EXPECT_EQ(check.frequency_hz, c.frequency_hz);
        EXPECT_EQ(check.sample_rate, c.sample_rate);
        // Held as a std::string so that the comparisons below look at the characters and not at
        // pointers.
        const std::string code = c.code;
        EXPECT_EQ(check.compliant, code == "PASS");
        // A blocked channel still counts as readable metadata; only E0401 clears this flag.
        EXPECT_EQ(check.metadata_ok, code != "E0401");
        if (code == "PASS") {
            // The format text is an ordinary string, not a compile-time constant, so fmt needs the
            // runtime wrapper to accept it.
            EXPECT_EQ(check.message, fmt::format(fmt::runtime(kPass), c.frequency_hz, c.sample_rate));
        } else if (code == "E0406") {
            EXPECT_EQ(check.message, kHalt);
        } else {
            EXPECT_EQ(check.message, kBad);
            // Rejected text does not get the defaults that an empty object gets, such as ci16_le.
            EXPECT_EQ(check.datatype, "unknown");
            EXPECT_EQ(check.hw, "unknown");
        }
    }
}

TEST(Sigmf, FieldSearch) {
    struct Case {
        const char* metadata;
        std::optional<std::string> hw;
    };
    // An empty quoted value is found and differs from no value at all. The key has to match from
    // its opening quote, so xcore:hw does not count, and a value without quotes or without a
    // closing quote gives nothing.
    const Case kCases[] = {
        {R"({"core:hw":"ZM-Lamp K0 Mini"})", "ZM-Lamp K0 Mini"},
        {R"({"core:hw": "spaced"})", "spaced"},
        {R"({"core:hw":""})", ""},
        {R"({"core:hw":"no close)", std::nullopt},
        {R"({"core:hw":42})", std::nullopt},
        {R"({"core:hw"})", std::nullopt},
        {R"({"xcore:hw":"x"})", std::nullopt},
        {R"({"core:hw":"a \"quoted\" name"})", "a \\"},  // no escape handling
        {"", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.metadata);
        EXPECT_EQ(rf::sigmf_field_str(c.metadata, "core:hw"), c.hw);
    }
    EXPECT_EQ(rf::sigmf_field_num(R"({"core:sample_rate":96000,)", "core:sample_rate"), 96000u);
    // Leading zeros are accepted and reading stops at the first character that is not a digit.
    // With no digit at the start, as in the next case, there is no value.
    EXPECT_EQ(rf::sigmf_field_num(R"({"core:sample_rate":0096000x)", "core:sample_rate"), 96000u);
    EXPECT_EQ(rf::sigmf_field_num(R"({"core:sample_rate":x96000)", "core:sample_rate"), std::nullopt);

    // The defaults of absent fields.
    const auto check = rf::check_sigmf_metadata("{}");
    EXPECT_EQ(check.datatype, "ci16_le");
    EXPECT_EQ(check.hw, "ZM-Unit-SDR");
}

TEST(MissionPresets, Table) {
    // The built-in presets in table order; an unknown id runs the first.
    constexpr std::string_view kIds[] = {"ism_915_lora_burst", "halow_908_ofdm_mesh", "ble_2402_beacon",
                                         "subsea_24khz_janus", "oisl_1550nm_orbit"};
    // Pins which preset comes first in the table, since that one answers for unknown ids.
    EXPECT_EQ(rf::run_mission_preset("no_such_preset", rf::DASHBOARD_LEVEL_DB_X10).preset_id, kIds[0]);
    std::vector<rf::SigmfCheck> checks;
    for (const std::string_view id : kIds) {
        SCOPED_TRACE(id);
        const auto snapshot = rf::run_mission_preset(id, rf::DASHBOARD_LEVEL_DB_X10);
        EXPECT_EQ(snapshot.preset_id, id);
        // Every built-in metadata text passes its own check, at the default frequency.
        const rf::SigmfCheck& check = checks.emplace_back(snapshot.sigmf);
        EXPECT_EQ(rf::check_status_text(check.code), "PASS");
        EXPECT_EQ(check.frequency_hz, 915'000'000u);
        EXPECT_EQ(check.datatype, "ci16_le");
    }
    // The checks were stored in the order of kIds, so index 3 is subsea_24khz_janus and index 4 is
    // oisl_1550nm_orbit. Both values differ from the defaults, which shows that they came from the
    // preset's own metadata.
    EXPECT_EQ(checks[3].sample_rate, 96'000u);
    EXPECT_EQ(checks[4].hw, "Orbit Facet Optical Xlink");
}

}  // namespace presets_test
}  // namespace
