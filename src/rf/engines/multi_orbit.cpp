/*
 * Computes a satellite link budget in integer arithmetic and decides whether the link holds or
 * fails over. The preset and the run's inputs become one parameter set, which serves both the
 * requested elevation and the 18-point margin curve. An erasure-coding round trip runs
 * independently of the budget, and the final verdict needs it to be exact. Names ending in x10
 * hold tenths of a dB and those ending in cdb hundredths, so sums must convert first.
 */
#include "rf/engines/multi_orbit.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/phy/fec.hpp"
#include "rf/phy/gf256.hpp"

namespace rf {
namespace {

struct LinkPreset {
    std::string_view name;
    uint32_t carrier_mhz;
    uint32_t altitude_km;
    int32_t eirp_dbm_x10;
    int32_t sensitivity_dbm_x10;
    bool rain_model;
    std::string_view title;
};

constexpr LinkPreset kDefaultPreset = {
    "", 2402, 550, 100, -1220, false, "2.402 GHz Standard BLE Burst -> 550 km Phased-Array LEO"};
constexpr LinkPreset kNamedPresets[] = {
    {"meo_geo_rain", 29500, 8000, 370, -1080, true, "Multi-Orbit Ka-Band + L-Band Weather Failover"},
    {"ntn_rel19_d2d", 1990, 600, 230, -1140, false, "3GPP Rel-19 NTN Direct-to-Device (S-Band Regenerative)"},
    {"oisl_1550nm", 5800, 550, 340, -940, false, "1550 nm Optical Inter-Tile Space Crosslink"},
    {"cbrs_terrestrial_slice", 3550, 1, 240, -1100, false, "3.55 GHz Dynamic Spectrum + 915 MHz Corridor Slice"},
};
constexpr uint16_t kDefaultPresetCode = 58;

constexpr std::string_view kNominal = "Primary Link Nominal";
constexpr std::string_view kCorridorRelay = "Sub-GHz 915 MHz Corridor Relay (+22.5 dB)";
constexpr std::string_view kRainHoldover = "L-Band (1.62 GHz) Rain Holdover (+14.2 dB)";
// A failed-over link is reported with at least this margin, 11.5 dB.
constexpr int32_t kFailoverMarginCdb = 1150;

constexpr size_t kCodeK = 4;
constexpr size_t kCodeN = 7;
constexpr size_t kBlockLen = 12;

// Cauchy coefficient of source block k in coded packet p.
uint8_t cauchy_coefficient(size_t p, size_t k) { return gf256_inv(static_cast<uint8_t>((p + 16) ^ (k + 1))); }

// Codes the 48-byte source into seven packets, keeps the first four at or after the
// dropped ones and solves for the source again.
bool erasure_frame_exact(uint8_t drops) {
    std::array<uint8_t, kCodeK * kBlockLen> source{};
    // A fixed pattern that wraps at 256: 84, 121, 158, and 13 at index 5.
    for (size_t j = 0; j < source.size(); ++j) source[j] = static_cast<uint8_t>(84 + 37 * j);

    ByteRows coefficients;
    ByteRows payloads;
    // With two drops, packets 2 to 5 are used. Three drops still leave four packets, but four
    // leave only three, and the frame cannot be solved.
    for (size_t p = drops; p < kCodeN && coefficients.size() < kCodeK; ++p) {
        std::vector<uint8_t> row(kCodeK);
        std::vector<uint8_t> payload(kBlockLen, 0);
        for (size_t k = 0; k < kCodeK; ++k) {
            // p + 16 spans 16 to 22 and k + 1 spans 1 to 4, so their XOR is never zero and has an
            // inverse. The two ranges must stay disjoint; the Cauchy form then makes any four rows
            // solvable.
            row[k] = cauchy_coefficient(p, k);
            for (size_t i = 0; i < kBlockLen; ++i) payload[i] ^= gf256_mul(row[k], source[k * kBlockLen + i]);
        }
        coefficients.push_back(std::move(row));
        payloads.push_back(std::move(payload));
    }
    if (coefficients.size() < kCodeK) return false;
    const auto solved = gf256_gauss_decode(std::move(coefficients), std::move(payloads), kCodeK, kBlockLen);
    return solved && std::equal(solved->begin(), solved->end(), source.begin(), source.end());
}

SlantLinkParams params_of(const LinkPreset& preset, std::string_view name, uint16_t array_elements,
                          uint8_t rain_mm_hr) {
    SlantLinkParams link;
    link.altitude_km = preset.altitude_km;
    link.array_elements = array_elements;
    link.carrier_mhz = preset.carrier_mhz;
    // This is a view, so the string behind the name must outlive the parameters; run_multi_orbit
    // keeps it in its report.
    link.preset_name = name;
    link.rain_model = preset.rain_model;
    link.rain_mm_hr = rain_mm_hr;
    link.eirp_dbm_x10 = preset.eirp_dbm_x10;
    link.sensitivity_dbm_x10 = preset.sensitivity_dbm_x10;
    return link;
}

}  // namespace

SlantLink compute_slant_link(const SlantLinkParams& link, uint8_t elevation_deg) {
    const int32_t e = elevation_deg;
    SlantLink out;

    // Altitudes below 6 km count as terrestrial and get a fixed 2 km path instead of orbital
    // geometry.
    if (link.altitude_km < 6) {
        out.slant_km = 2;
    } else {
        // Earth radius 6371 km: slant = sqrt((R sin e)^2 + h (h + 2R)) - R sin e, at least h.
        const int32_t sine = std::max(sincos_decideg(10 * std::min(e, 90)).sin_milli, 1);
        // The sine is in thousandths, so s is R sin e in km. For 550 km at 35 degrees s is about
        // 3656, the root about 4547 and the slant about 891 km.
        const uint64_t s = static_cast<uint64_t>(sine) * 6371 / 1000;
        const uint64_t h = link.altitude_km;
        const uint64_t g = isqrt_u64(s * s + h * (h + 12742));
        out.slant_km = static_cast<uint32_t>(std::max<uint64_t>(g < s ? 0 : g - s, h));
    }

    // The elevation term is 16-bit signed; above 90 degrees it adds gain.
    const auto off_zenith = static_cast<int16_t>(90 - e);
    // Scan loss is 0.075 dB per degree off zenith: 55 degrees give 165 / 4 = 41, or 4.1 dB. An
    // array of 1024 elements, about 30.1 dB, then keeps about 26.0 dB.
    const auto elevation_term = static_cast<int16_t>(static_cast<int16_t>(3 * off_zenith) / 4);
    out.array_gain_db_x10 = std::max(log10_ratio_cdb(link.array_elements, 1) / 10 - elevation_term, 60);

    if (link.preset_name == "oisl_1550nm") {
        // The optical loss ignores distance and carrier: 192 dB less half the array gain.
        out.path_loss_cdb = 19200 - 5 * out.array_gain_db_x10;
    } else {
        // Free space: 20 log10(d [m]) + 20 log10(f [MHz]) - 27.55 dB.
        const int32_t fspl = 2 * (log10_ratio_cdb(uint64_t{out.slant_km} * 1000, 1) +
                                  log10_ratio_cdb(link.carrier_mhz, 1)) -
                             2755;
        out.path_loss_cdb = std::max(fspl, 3200);
    }

    if (link.rain_model) {
        // The floor of 0.12 bounds the loss at low elevations and keeps the divisor positive for
        // the unsigned division. At 35 mm/h and 25 degrees the loss is about 70 dB.
        const int32_t sine = std::max(sincos_decideg(10 * e).sin_milli, 120);
        out.rain_loss_cdb = static_cast<int32_t>(uint32_t{link.rain_mm_hr} * 85000 / static_cast<uint32_t>(sine));
    } else {
        out.rain_loss_cdb = link.rain_mm_hr * 2;
    }

    // The first three terms are tenths of a dB, hence the factor 10 before the hundredths are
    // subtracted.
    out.margin_cdb = (link.eirp_dbm_x10 + out.array_gain_db_x10 - link.sensitivity_dbm_x10) * 10 - out.rain_loss_cdb -
                     out.path_loss_cdb;
    return out;
}

MultiOrbitReport run_multi_orbit(std::string_view name, uint8_t elevation_deg, uint16_t array_elements,
                                 uint16_t frame_bytes, uint8_t rain_mm_hr, uint8_t drops) {
    MultiOrbitReport report;
    report.name = base::normalize_choice(name);

    const LinkPreset* preset = &kDefaultPreset;
    report.preset_code = kDefaultPresetCode;
    // An unmatched name keeps the default row and code 58, while the report still carries the name
    // as normalised. A named preset gets code 0.
    for (const auto& candidate : kNamedPresets) {
        if (candidate.name == report.name) {
            preset = &candidate;
            report.preset_code = 0;
        }
    }
    report.title = preset->title;

    const auto link_params = params_of(*preset, report.name, array_elements, rain_mm_hr);
    const auto link = compute_slant_link(link_params, elevation_deg);

    int32_t margin = link.margin_cdb;
    const bool rain_preset = report.name == "meo_geo_rain";
    // The rain preset needs 3.0 dB and at most 17 mm/h, so heavier rain fails over whatever the
    // margin; other links need 1.0 dB. The BLE burst at 35 degrees with 1024 elements comes out
    // near -1.1 dB and fails over.
    const bool nominal = rain_preset ? (margin >= 300 && rain_mm_hr <= 17) : margin >= 100;
    report.status = nominal ? kNominal : rain_preset ? kRainHoldover : kCorridorRelay;
    report.failover = !nominal;
    if (report.failover) margin = std::max(margin, kFailoverMarginCdb);

    // The curve holds the computed margins, without the failover floor, so it can lie below the
    // reported margin.
    for (size_t i = 0; i < report.margin_curve_18.size(); ++i) {
        const auto elevation = static_cast<uint8_t>(5 * (i + 1));
        report.margin_curve_18[i] = compute_slant_link(link_params, elevation).margin_cdb / 10;
    }

    report.exact = erasure_frame_exact(drops);

    const uint64_t carrier = preset->carrier_mhz;
    // Doppler depends only on the carrier and the altitude band, not on elevation: 2402 MHz in low
    // orbit gives 60770 Hz.
    if (preset->altitude_km < 6) report.doppler_hz = 180;
    else report.doppler_hz = static_cast<uint32_t>(carrier * (preset->altitude_km < 2000 ? 25300 : 8200) / 1000);
    // Twice the slant over the speed of light in km/s, in milliseconds, with a floor of 4; 891 km
    // gives 5.
    report.rtt_ms = static_cast<uint32_t>(std::max<uint64_t>(uint64_t{link.slant_km} * 2000 / 299792, 4));

    report.carrier_mhz = preset->carrier_mhz;
    report.altitude_km = preset->altitude_km;
    report.slant_km = link.slant_km;
    report.array_gain_db_x10 = link.array_gain_db_x10;
    report.path_loss_cdb = link.path_loss_cdb;
    report.rain_loss_cdb = link.rain_loss_cdb;
    report.margin_cdb = margin;
    report.array_elements = array_elements;
    // A link without failover needs 2.0 dB here, so one that is nominal between 1.0 and 2.0 dB is
    // still not ok.
    report.ok = report.exact && (margin >= 200 || report.failover);
    report.ok_link = report.ok;
    report.code_k = kCodeK;
    report.code_n = kCodeN;
    report.drops = drops;

    // The receipt covers the inputs and the decode verdict, not the link figures. The frame size
    // enters only here; the coded frame is always 48 bytes.
    const auto machine = fmt::format("multi|{}|{}|{}|{}|{}|{}|{}", report.name, elevation_deg, array_elements,
                                     frame_bytes, rain_mm_hr, drops, report.exact ? "true" : "false");
    report.blake3_receipt = base::blake3_hex(machine);
    report.summary = fmt::format("{} · Slant {} km · Array +{} dBi · Margin {} dB · GF(256) (7,4) drop={} {}",
                                 report.title, report.slant_km, base::format_fixed(report.array_gain_db_x10, 1),
                                 base::format_fixed(margin, 2), drops, report.exact ? "PASS" : "RANK_ERR");
    return report;
}

}  // namespace rf
