/*
 * Turns a preset id and a level into a MissionSnapshot by integer arithmetic on two parallel
 * tables. run_mission_preset picks a row and draws its spectrum first, because the detection
 * floor, the waterfall and the digest are all derived from it; the constellation depends on order
 * and level alone. The number of detections then decides the demodulator node of the flowgraph.
 * The SigMF helpers form a second path: two text searches share one locator, and
 * check_sigmf_metadata turns what they find, or defaults, into a pass, E0401 or E0406.
 */
#include "rf/mission/presets.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "base/byte_order.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "rf/checks/protected_band.hpp"
#include "rf/dsp/trig.hpp"

namespace rf {
namespace {

// Row order matters: select_preset falls back to row 0, and the row index also picks the entry of
// kShapes. fill_waterfall repeats two of these ids as literals, so renaming one here would
// silently stop its drift there.
constexpr MissionPreset kPresets[] = {
    {"ism_915_lora_burst", "915 MHz Sub-GHz CSS + 48B Brick", "LoRa CSS SF7", dissect::DEFAULT_SAMPLE_FRAME_HEX,
     R"({"global":{"core:datatype":"ci16_le","core:sample_rate":1000000,"core:hw":"ZM-Unit-SDR Sub-GHz SAW","core:description":"Fixed ISM 915 MHz telemetry burst"}})",
     915000, 125, 5468, 8},
    {"halow_908_ofdm_mesh", "908 MHz IEEE 802.11ah HaLow OFDM", "MCS3 QPSK OFDM",
     "5a4d465701020300112233445566778801021400201f",
     R"({"global":{"core:datatype":"ci16_le","core:sample_rate":4000000,"core:hw":"ZM-Unit-SDR HaLow","core:description":"2 MHz IEEE 802.11ah milepost mesh"}})",
     908000, 2000, 40625, 4},
    {"ble_2402_beacon", "2.402 GHz BLE GFSK Beacon PDU", "GFSK 1M",
     "d6be898e4015aabbccddeeff0201060b095a6f7276696b546167",
     R"({"global":{"core:datatype":"ci16_le","core:sample_rate":4000000,"core:hw":"ZM-Lamp K0 Mini","core:description":"BLE advertising beacon PDU"}})",
     2402000, 1000, 1000000, 2},
    {"subsea_24khz_janus", "24 kHz Subsea Acoustic JANUS", "FH-BFSK JANUS", "61224108c45f00192837465566778899aabbccdd",
     R"({"global":{"core:datatype":"ci16_le","core:sample_rate":96000,"core:hw":"ZM-Unit-Subsea Transducer","core:description":"Subsea island crossing acoustic buoy link"}})",
     24, 4, 80, 2},
    {"oisl_1550nm_orbit", "1550 nm Orbital Hex OISL BPSK", "Coherent BPSK", "1acffc1d00407f01a2b3c4d5e6f708192a3b4c5d",
     R"({"global":{"core:datatype":"ci16_le","core:sample_rate":20000000,"core:hw":"Orbit Facet Optical Xlink","core:description":"Six-edge optical inter-satellite crosslink"}})",
     193400000, 10000, 2500000, 2},
};

// Spectrum shape per preset, in the order of kPresets: e is the half width of the main
// lobe in bins; the flank ripple is 14 * (b mod c) with b = b0 + j * d at bin j.
struct SpectrumShape {
    // c is a modulus and must not be 0. The ripple spans 0 to 14 * (c - 1), so the first row stays
    // within -9845 to -9789.
    int64_t e, b0, c, d;
    bool spur;
};
constexpr SpectrumShape kShapes[] = {
    {6, 4, 5, 3, true}, {11, 12, 13, 5, true}, {5, 15, 17, 8, false}, {4, 24, 25, 7, false}, {9, 40, 41, 9, false},
};
// run_mission_preset indexes kShapes with an index into kPresets, so a missing shape row would be
// read past the end.
static_assert(std::size(kShapes) == std::size(kPresets));
// The snapshot draws constellations of these orders only; the first row, the fallback,
// carries the dissector's default frame.
static_assert(std::ranges::all_of(kPresets,
                                  [](const MissionPreset& p) { return p.order == 2 || p.order == 4 || p.order == 8; }));
static_assert(kPresets[0].sample_frame_hex == dissect::DEFAULT_SAMPLE_FRAME_HEX);

constexpr int64_t kNoiseFloorCdb = -9800;
// 6.50 dB. snapshot_digest hashes this value too, so changing it changes the digests even where
// the spectrum stays the same.
constexpr int64_t kCfarOffsetCdb = 650;
constexpr uint32_t kCfarPj = 61;
constexpr size_t kSpurBins[] = {50, 51};

// The snapshot works in 64-bit so that no level can overflow; every figure is held in
// 32 bits, saturated (only levels far beyond the callers' 145 to 165 ever reach that).
int32_t to_i32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The lengths must agree as well, so a prefix does not match. Bytes outside A to Z are compared as
// they are, whatever the locale.
bool equal_ignoring_ascii_case(std::string_view x, std::string_view y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(x, y, {}, lower, lower);
}

// The first row whose id equals the wanted one ignoring ASCII case, else the first row.
size_t select_preset(std::string_view wanted) {
    for (size_t i = 0; i < std::size(kPresets); ++i)
        if (equal_ignoring_ascii_case(kPresets[i].id, wanted)) return i;
    return 0;
}

void fill_spectrum(MissionSnapshot& s, const SpectrumShape& shape, int64_t a) {
    // a counts tenths of a dB and h hundredths: level 145 gives 1450.
    const int64_t h = 10 * a;
    // The spur product keeps the low 16 bits of 2 * max(h, 600): about two thirds of it.
    const int64_t spur = (2 * std::max<int64_t>(h, 600)) % 65536 * 21846 / 65536;
    for (size_t j = 0; j < SNAPSHOT_BINS; ++j) {
        const int64_t u = static_cast<int64_t>(j) - 32;
        const int64_t v = u < 0 ? -u : u;
        const int64_t b = shape.b0 + static_cast<int64_t>(j) * shape.d;
        int64_t w = 0;
        // Three zones by distance from bin 32: a parabola out to e, a straight skirt falling 28
        // per bin out to 2 * e, then the ripple. With level 145 and e = 6 the centre is 1450 -
        // 9800 = -8350, and bin 38 loses 1450 * 36 / 37 / 2 = 705, giving -9055. The max keeps a
        // negative level from sinking the lobe below the noise floor.
        if (v <= shape.e)
            w = std::max(h + kNoiseFloorCdb - (10 * a * u * u) / (shape.e * shape.e + 1) / 2, kNoiseFloorCdb);
        else if (v <= 2 * shape.e) w = -9540 - 28 * (v - shape.e);
        else w = 14 * (b % shape.c) - 9845;
        // At level 145 the spur is 2900 * 21846 / 65536 = 966, which lifts bin 50 of the first
        // preset from -9789 to -8823. The lower limit of 600 leaves a spur of 400 at small or
        // negative levels.
        if (shape.spur && std::ranges::find(kSpurBins, j) != std::end(kSpurBins)) w += spur;
        s.spectrum_cdb[j] = to_i32(w);
    }
    const auto peak = std::ranges::max_element(s.spectrum_cdb);  // the first of equal maxima
    s.peak_cdb = *peak;
    s.peak_bin = static_cast<uint64_t>(peak - s.spectrum_cdb.begin());
}

// A smoothed CFAR floor: the mean of four bins on each side, three to six bins away
// (indices clamped to the spectrum), plus 6.5 dB.
void fill_floor_and_detections(MissionSnapshot& s) {
    constexpr int64_t kLast = SNAPSHOT_BINS - 1;
    for (int64_t l = 0; l <= kLast; ++l) {
        int64_t sum = 0;
        // The tested bin and its two neighbours on each side are left out, so a narrow peak does
        // not raise its own floor.
        for (int64_t k = 3; k <= 6; ++k) {
            // Clamping keeps eight terms in the sum at the edges, so the divisor stays right: for
            // bin 0 all four left terms read bin 0.
            sum += s.spectrum_cdb[static_cast<size_t>(std::max<int64_t>(l - k, 0))];
            sum += s.spectrum_cdb[static_cast<size_t>(std::min<int64_t>(l + k, kLast))];
        }
        const auto li = static_cast<size_t>(l);
        // For the first preset at level 145 the eight bins around bin 50 sum to -78399. Divided by
        // 8 that is -9799, so the floor is -9149 and bin 50 at -8823 counts as a detection.
        s.floor_cdb[li] = to_i32(sum / 8 + kCfarOffsetCdb);
        if (s.spectrum_cdb[li] > s.floor_cdb[li]) s.detections.push_back(li);
    }
}

// Expects the id as spelled in kPresets, since the comparisons below are case-sensitive; the
// caller passes the table's id, not the one it was given.
void fill_waterfall(MissionSnapshot& s, std::string_view preset_id) {
    for (int64_t r = 0; r < static_cast<int64_t>(WATERFALL_ROWS); ++r) {
        int64_t shift = 0;
        // Drift in bins per row: rows 0 to 3 move by -3, 0, 3 and -1 for this id, and by -7, -2, 3
        // and -7 for the next one. Other presets do not drift.
        if (preset_id == "ism_915_lora_burst") shift = 3 * r % 7 - 3;
        else if (preset_id == "subsea_24khz_janus") shift = 5 * r % 15 - 7;
        auto& row = s.waterfall[static_cast<size_t>(r)];
        for (int64_t m = 0; m < static_cast<int64_t>(SNAPSHOT_BINS); ++m) {
            // A positive shift moves the picture towards higher bins; the bins it uncovers repeat
            // the edge value.
            const auto src = static_cast<size_t>(std::clamp<int64_t>(m - shift, 0, SNAPSHOT_BINS - 1));
            // The pattern runs from 0 to 210 in steps of 35, so after subtracting 105 it varies
            // the level by at most 1.05 dB either way. It depends on row and bin only, which keeps
            // the snapshot repeatable.
            row[static_cast<size_t>(m)] = to_i32((17 * r + 11 * m) % 7 * 35 + s.spectrum_cdb[src] - 105);
        }
    }
}

void fill_constellation(MissionSnapshot& s, uint8_t order, int64_t a) {
    // The scatter shrinks as the level rises: level 145 gives (280 - 145) * 3 = 405 and a noise of
    // 101. From level 262 upwards it stays at 54 / 4 = 13, and low levels are capped at 240.
    const int64_t n = std::max<int64_t>(280 - a, 18) * 3;
    const int64_t noise = n > 959 ? 240 : n / 4;
    for (int64_t l = 0; l < static_cast<int64_t>(CONSTELLATION_POINTS); ++l) {
        int64_t angle_decideg = 0;
        if (order == 2) angle_decideg = l % 2 == 1 ? 1800 : 0;
        else if (order == 4) angle_decideg = l % 4 * 900 + 450;
        else angle_decideg = l % 8 * 450;
        const auto cs = sincos_decideg(static_cast<int32_t>(angle_decideg));
        const int64_t i = std::clamp<int64_t>(int64_t{cs.cos_milli} * 72 / 100 + noise * ((29 * l + 7) % 11 - 5) / 5,
                                              -980, 980);
        const int64_t q = std::clamp<int64_t>(int64_t{cs.sin_milli} * 72 / 100 + noise * ((43 * l + 13) % 11 - 5) / 5,
                                              -980, 980);
        s.constellation[static_cast<size_t>(l)] = (static_cast<uint32_t>(static_cast<uint16_t>(q)) << 16) |
                                                  static_cast<uint16_t>(i);
    }
}

void append_u32_le(base::Blake3Hasher& hasher, uint32_t v) {
    std::array<uint8_t, 4> bytes{};
    base::store_le32(bytes, 0, v);
    hasher.update(std::span<const uint8_t>(bytes));
}

// Hashes the id, then the level, the CFAR offset and the spectrum as little-endian words. This
// order is part of the result, and fill_spectrum must have run before.
std::string snapshot_digest(std::string_view preset_id, uint32_t level, const MissionSnapshot& s) {
    base::Blake3Hasher hasher;
    hasher.update(preset_id);
    append_u32_le(hasher, level);
    append_u32_le(hasher, static_cast<uint32_t>(kCfarOffsetCdb));
    for (int32_t v : s.spectrum_cdb) append_u32_le(hasher, static_cast<uint32_t>(v));
    const base::Blake3Digest digest = hasher.finalize();
    return base::hex_encode_lower(digest);
}

// The value text after "key": in the metadata, white space after the colon skipped.
std::optional<std::string_view> sigmf_value_text(std::string_view metadata, std::string_view key) {
    const std::string quoted = fmt::format("\"{}\"", key);
    // The first occurrence of the quoted key wins, wherever it stands in the text. The quotes keep
    // a key from matching the start of a longer one. The result is a view into metadata and must
    // not outlive it.
    const size_t at = metadata.find(quoted);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t colon = metadata.find(':', at + quoted.size());
    if (colon == std::string_view::npos) return std::nullopt;
    // Trimming the end as well changes nothing for a quoted text or leading digits.
    return base::trim_unicode(metadata.substr(colon + 1));
}

}  // namespace

std::optional<std::string> sigmf_field_str(std::string_view metadata, std::string_view key) {
    const auto rest = sigmf_value_text(metadata, key);
    if (!rest || !rest->starts_with('"')) return std::nullopt;
    // Two adjacent quotes give an empty string, not nothing; only a missing closing quote fails
    // here.
    const size_t close = rest->find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest->substr(1, close - 1));
}

std::optional<uint64_t> sigmf_field_num(std::string_view metadata, std::string_view key) {
    const auto rest = sigmf_value_text(metadata, key);
    if (!rest) return std::nullopt;
    std::string digits;
    base::push_leading_digits(digits, *rest);
    // A number written in quotes ends up here, because its first character is not a digit.
    if (digits.empty()) return std::nullopt;
    return base::parse_unsigned<uint64_t>(digits);
}

SigmfCheck check_sigmf_metadata(std::string_view metadata) {
    SigmfCheck check;
    const std::string_view trimmed = base::trim_unicode(metadata);
    // Only the first character after trimming is tested. On this path sample_rate and frequency_hz
    // stay 0.
    if (!trimmed.starts_with('{')) {
        check.datatype = "unknown";
        check.hw = "unknown";
        check.code = CheckStatus::E0401;
        check.message = "Expected valid SigMF JSON metadata object.";
        return check;
    }
    check.metadata_ok = true;
    // A field that is not found does not fail the check; its default takes its place, so a text
    // without core:frequency is judged at 915 MHz.
    check.datatype = sigmf_field_str(metadata, "core:datatype").value_or("ci16_le");
    check.sample_rate = sigmf_field_num(metadata, "core:sample_rate").value_or(1'000'000);
    check.frequency_hz = sigmf_field_num(metadata, "core:frequency").value_or(915'000'000);
    check.hw = sigmf_field_str(metadata, "core:hw").value_or("ZM-Unit-SDR");
    const std::string lower = base::to_lower_ascii(metadata);
    const bool blocked = in_e0406_band(check.frequency_hz) || base::contains(lower, "cellular scan") ||
                         base::contains(lower, "sub-960 scan");
    // The band or either phrase is enough, and the phrases count in every part of the text.
    // metadata_ok stays true here, which tells a refused text from an unreadable one.
    if (blocked) {
        check.code = CheckStatus::E0406;
        check.message = "E0406 statutory halt: Sub-960 MHz cellular scanning band blocked per 47 USC 302a(d).";
        return check;
    }
    check.compliant = true;
    check.code = CheckStatus::Pass;
    check.message = fmt::format("SigMF verified @ {} Hz ({} sps) \u2014 fixed non-scanning SAW channel compliant.",
                                check.frequency_hz, check.sample_rate);
    return check;
}

MissionSnapshot run_mission_preset(std::string_view preset_id, uint32_t level_db_x10) {
    const size_t index = select_preset(preset_id);
    const MissionPreset& preset = kPresets[index];
    // The level enters the arithmetic as a signed 32-bit value.
    const int64_t a = static_cast<int32_t>(level_db_x10);

    MissionSnapshot s;
    s.preset_id = preset.id;
    s.title = preset.title;
    s.modulation = preset.modulation;
    fill_spectrum(s, kShapes[index], a);
    fill_floor_and_detections(s);
    fill_waterfall(s, preset.id);
    fill_constellation(s, preset.order, a);
    // Takes the table's id and the unsigned level, so the letter case of the requested id does not
    // affect the digest.
    s.digest_hex = snapshot_digest(preset.id, level_db_x10, s);
    s.center_khz = preset.center_khz;
    s.bandwidth_khz = preset.bandwidth_khz;
    s.noise_floor_cdb = static_cast<int32_t>(kNoiseFloorCdb);
    s.snr_db_x10 = level_db_x10;
    s.bitrate_bps = preset.bitrate_bps;
    s.cfar_pj = kCfarPj;
    // The two spur bins alone do not reach this count.
    s.demod_active = s.detections.size() >= 4;
    s.sigmf = check_sigmf_metadata(preset.sigmf_metadata);
    s.frame = dissect::dissect_hex_text(preset.sample_frame_hex);
    // The sweep covers 880 to 950 MHz, so a centre outside it is matched at the nearer end:
    // 2402000 kHz becomes 950000, and 24 kHz becomes 880000.
    s.touchstone = analyze_touchstone_s1p(BUILTIN_S1P_SWEEP, std::clamp<uint64_t>(preset.center_khz, 880'000, 950'000));
    s.flowgraph = build_default_flowgraph(s.demod_active);
    return s;
}

MissionSnapshot run_mission_preset(uint32_t level_db_x10) {
    return run_mission_preset(MISSION_PRESET_ID, level_db_x10);
}

}  // namespace rf
