// Link budget of one corridor hop: path loss, first-Fresnel-zone clearance with its
// diffraction loss, fade margin, energy per frame and the daily balance; and the corridor
// document describing the two-node deployment of the link.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rf {

// The four device classes a corridor node can be.
enum class ApplianceClass : uint8_t { RoadsideRelay = 1, LowPower = 2, Subsea = 3, RidgeRelay = 4 };

// Their names as written in the corridor document, indexed by class number − 1. Fixed
// names, not a setting: nothing configures the system beyond its options.
inline constexpr std::array<std::string_view, 4> APPLIANCE_CLASS_NAMES = {"roadside", "ember", "benthic", "skyhook"};

// The ML-DSA-65 trust domain the corridor's nodes sign under.
inline constexpr std::string_view CORRIDOR_TRUST_DOMAIN = "mldsa65.marlpit.zorvikmesa.net";

constexpr std::string_view appliance_class_name(ApplianceClass c) {
    return APPLIANCE_CLASS_NAMES[static_cast<size_t>(c) - 1];
}

struct LinkProfile {
    std::string_view name;
    std::string_view title;
    uint32_t centre_mhz;
    int16_t sensitivity_dbm_x10;
    uint32_t airtime_per_byte_us;
    uint32_t airtime_overhead_us;
    uint32_t tx_power_mw;
    ApplianceClass appliance;
    std::string_view core;
    std::string_view pods;
    bool solar;
    bool subsea;
};

inline constexpr LinkProfile LINK_PROFILES[] = {
    {"halow_908", "908 MHz IEEE 802.11ah HaLow OFDM", 908, -1020, 18, 1200, 260, ApplianceClass::RoadsideRelay,
     "k3-plus", "unit_wx,unit_radar", true, false},
    {"lora_sf7_915", "915 MHz LoRa CSS SF7 (48B Fast)", 915, -1230, 920, 12000, 165, ApplianceClass::RoadsideRelay,
     "k3-plus", "unit_wx,unit_sdr", true, false},
    {"lora_sf10_915", "915 MHz LoRa CSS SF10 (Long-Range)", 915, -1320, 4100, 45000, 185, ApplianceClass::RoadsideRelay,
     "k2-base", "unit_wx,unit_sdr", true, false},
    {"ble_coded_2400", "2.402 GHz BLE 5 Coded S=8", 2402, -1030, 64, 320, 32, ApplianceClass::LowPower, "k0-mini",
     "unit_wx", true, false},
    {"subsea_janus_24k", "24 kHz Subsea Acoustic JANUS", 1, -1180, 85000, 250000, 1200, ApplianceClass::Subsea,
     "k3-plus", "unit_subsea,unit_wx", false, true},
    {"orbit_oisl_1550nm", "1550 nm Optical Inter-Tile Crosslink", 5800, -960, 2, 40, 420, ApplianceClass::RidgeRelay,
     "k4-ultra", "unit_sdr,unit_sight", false, false},
};

constexpr size_t kDefaultLinkProfile = 1;  // lora_sf7_915
constexpr uint32_t kDefaultHopDistanceM = 1609;
constexpr uint32_t kMinHopDistanceM = 50;
constexpr uint32_t kMaxHopDistanceM = 200000;

// Profile names to their rows in LINK_PROFILES, for the option lookup.
struct LinkProfileChoice {
    std::string_view key;
    size_t value;
};
inline constexpr LinkProfileChoice LINK_PROFILE_CHOICES[] = {
    {"halow_908", 0},      {"lora_sf7_915", 1},     {"lora_sf10_915", 2},
    {"ble_coded_2400", 3}, {"subsea_janus_24k", 4}, {"orbit_oisl_1550nm", 5},
};

struct LinkBudget {
    const LinkProfile* profile = nullptr;
    uint32_t distance_m = 0;   // clamped to 50 … 200000
    uint32_t obstacle_dm = 0;  // obstacle height in tenths of a metre, saturated
    int32_t path_loss_cdb = 0;
    uint64_t fresnel_radius = 0;        // clamped to 15 … 50000
    int64_t clearance_pct = 0;          // unclamped, 64-bit: never overflows
    int32_t clearance_printed_pct = 0;  // clamped to −200 … 400
    int32_t diffraction_cdb = 0;
    int32_t fade_margin_cdb = 0;
    bool closes = false;  // fade margin of at least 10 dB
    uint64_t airtime_us = 0;
    uint64_t energy_uj = 0;
    uint64_t consumption_mwh_per_day = 0;
};

// Tenths of a metre from metres: the product saturates into 32 bits (NaN gives 0).
uint32_t obstacle_dm_from_m(double obstacle_m);

// The budget of one hop; the distance is clamped here.
LinkBudget compute_link_budget(const LinkProfile& profile, uint32_t distance_m, uint32_t obstacle_dm);

// "{title} @ {d} m: Fade Margin … · Harvest 3840/… mWh/d (NET POSITIVE)", no line feed.
std::string link_budget_summary(const LinkBudget& budget);

// The corridor document of the hop: 31 lines, each ended by a line feed.
std::string corridor_document(const LinkBudget& budget);

// The pieces of the document that depend on the inputs.
uint32_t corridor_dark_store_days(const LinkBudget& budget);
double corridor_node2_latitude(uint32_t distance_m);
uint32_t corridor_ridge_m(uint32_t obstacle_dm);

}  // namespace rf
