/*
 * Turns a modulation name and an environment name into a report and one printed line, in integer
 * arithmetic. The modulation picks a base figure that scales into the EVM, and the EVM sets the
 * eye opening. The environment picks a base loss and a terrain rule, whose largest excess over a
 * rising clearance decides the extra loss.
 */
#include "rf/planning/vsa_prop.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "rf/dsp/fixed_point.hpp"

namespace rf {
namespace {

struct Modulation {
    std::string_view name;
    int32_t base_evm;
};
constexpr Modulation kModulations[] = {
    {"bpsk", 85}, {"qpsk", 120}, {"8psk", 175}, {"16qam", 240}, {"ofdm64", 280}, {"gfsk", 110},
};
constexpr int32_t kFallbackEvm = 110;

enum class Terrain { UrbanHata, SuburbanCost231, CoastalItm, Skywave };

struct Environment {
    std::string_view name;
    int32_t base_loss_cdb;
    Terrain terrain;
};
constexpr Environment kEnvironments[] = {
    {"urban_hata", 2886, Terrain::UrbanHata},
    {"suburban_cost231", 1738, Terrain::SuburbanCost231},
    {"coastal_itm", 680, Terrain::CoastalItm},
    {"hf_skywave_nvis", -1200, Terrain::Skywave},
};
constexpr Environment kFallbackEnvironment = {"", 220, Terrain::Skywave};

// The terrain figure of step j.
int32_t terrain_figure(Terrain terrain, int32_t j) {
    switch (terrain) {
        case Terrain::UrbanHata:
            return (13 * j) % 28 + 24;
        case Terrain::SuburbanCost231:
            return (9 * j) % 18 + 20;
        case Terrain::CoastalItm:
            // Steps 6 to 9 form a ridge of 52, 64, 52 and 40; the other steps stay between 18 and
            // 31.
            return j >= 6 && j <= 9 ? 64 - 12 * std::abs(j - 7) : (3 * j) % 14 + 18;
        case Terrain::Skywave:
            break;
    }
    return 12 + (5 * j) % 9;
}

// Clearance height of step j.
int32_t clearance(int32_t j) { return j / 2 + j + 55; }

}  // namespace

VsaPropReport run_vsa_prop(std::string_view modulation, std::string_view environment) {
    int32_t g = kFallbackEvm;
    for (const auto& row : kModulations)
        if (row.name == modulation) g = row.base_evm;
    Environment env = kFallbackEnvironment;
    for (const auto& row : kEnvironments)
        if (row.name == environment) env = row;

    VsaPropReport r;
    // Multiplying before dividing keeps the precision: qpsk gives 120 * 180 / 140 = 154, printed
    // as 1.54%.
    r.evm_pct_x100 = g * 180 / 140;
    if (r.evm_pct_x100 < 46) r.evm_pct_x100 = 45;
    // 2731 / 65536 is close to 1/24, so an EVM of 154 takes off 6 and leaves 88.
    r.eye_pct = 94 - ((r.evm_pct_x100 * 2731) >> 16);

    int32_t excess = 0;
    // Coastal step 7 gives 64 - 65 + 8 = 7, an excess; urban step 2 only reaches 50 - 58 + 8 = 0
    // and takes the flat 110 below.
    for (int32_t j = 0; j < 16; ++j) excess = std::max(excess, terrain_figure(env.terrain, j) - clearance(j) + 8);
    r.terrain_excess = excess;
    if (excess > 0) {
        const auto e = static_cast<int32_t>(isqrt_u64(static_cast<uint64_t>(excess)) * 320);
        r.excess_loss_cdb = std::clamp(e, 150, 2400);
    } else {
        r.excess_loss_cdb = 110;
    }
    // The floor keeps the loss positive, so the / and % split below prints no stray sign.
    r.path_loss_cdb = std::max(env.base_loss_cdb + r.excess_loss_cdb + 11345, 3400);

    r.line = fmt::format("VSA {} EVM={}.{:02}% · Eye={}% · {} PathLoss={}.{:02} dB · MUF={}.{} MHz", modulation,
                         r.evm_pct_x100 / 100, r.evm_pct_x100 % 100, r.eye_pct, environment, r.path_loss_cdb / 100,
                         r.path_loss_cdb % 100, 19, 6);
    return r;
}

}  // namespace rf
