// Mission presets and the snapshot that the dashboard and the studio show: a synthetic
// 64-bin spectrum with its detection floor, a waterfall, constellation points, the SigMF
// compliance check, the dissected sample frame, the Touchstone match of the built-in
// antenna sweep and the receive flowgraph. Integers only, a pure function of preset and level.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rf/checks/check_status.hpp"
#include "rf/dissect/dissect.hpp"
#include "rf/mission/flowgraph.hpp"
#include "rf/vna/touchstone.hpp"

namespace rf {

struct MissionPreset {
    std::string_view id;
    std::string_view title;
    std::string_view modulation;
    std::string_view sample_frame_hex;
    std::string_view sigmf_metadata;  // one-line JSON
    uint64_t center_khz;
    uint32_t bandwidth_khz;
    uint32_t bitrate_bps;
    uint8_t order;  // constellation order: 2, 4 or 8
};

// The preset the system runs, and the signal levels (tenths of a dB) its callers pass.
constexpr std::string_view MISSION_PRESET_ID = "ism_915_lora_burst";
constexpr uint32_t DASHBOARD_LEVEL_DB_X10 = 145;

struct SigmfCheck {
    std::string datatype;
    uint64_t sample_rate = 0;  // samples per second
    uint64_t frequency_hz = 0;
    std::string hw;
    bool metadata_ok = false;  // the metadata is a JSON object text
    bool compliant = false;
    CheckStatus code = CheckStatus::Pass;  // Pass, E0406 or E0401
    std::string message;
    bool operator==(const SigmfCheck&) const = default;
};

constexpr size_t SNAPSHOT_BINS = 64;
constexpr size_t WATERFALL_ROWS = 12;
constexpr size_t CONSTELLATION_POINTS = 48;

struct MissionSnapshot {
    std::string preset_id;
    std::string title;
    std::string modulation;
    std::array<int32_t, SNAPSHOT_BINS> spectrum_cdb{};  // dBm in hundredths
    std::array<int32_t, SNAPSHOT_BINS> floor_cdb{};     // the smoothed detection floor
    std::vector<uint64_t> detections;                   // bins above the floor, ascending
    std::array<std::array<int32_t, SNAPSHOT_BINS>, WATERFALL_ROWS> waterfall{};
    // (Q << 16) | (I & 0xFFFF), I and Q signed 16-bit thousandths of full scale within +-980.
    std::array<uint32_t, CONSTELLATION_POINTS> constellation{};
    std::string digest_hex;
    uint64_t center_khz = 0;
    uint64_t peak_bin = 0;
    uint32_t bandwidth_khz = 0;
    int32_t peak_cdb = 0;
    int32_t noise_floor_cdb = 0;  // always -9800
    uint32_t snr_db_x10 = 0;      // the level
    uint32_t bitrate_bps = 0;
    uint32_t cfar_pj = 0;       // always 61
    bool demod_active = false;  // at least 4 detections
    SigmfCheck sigmf;
    dissect::DissectedFrame frame;
    TouchstoneMatch touchstone;
    FlowgraphReport flowgraph;
    bool operator==(const MissionSnapshot&) const = default;
};

// The 1-port sweep of a detuned patch antenna, 880 to 950 MHz in nine rows.
constexpr std::string_view BUILTIN_S1P_SWEEP =
    "! ZorvikMesa Corridor Guardrail Patch Antenna VNA Sweep (Detuned by wet salt film)\n"
    "# MHZ S DB R 50\n"
    "880.0   -2.40   142.0\n"
    "890.0   -3.10   128.0\n"
    "900.0   -4.05   112.0\n"
    "910.0   -4.85    96.0\n"
    "915.0   -5.12    86.0\n"
    "920.0   -4.70    72.0\n"
    "928.0   -3.90    58.0\n"
    "940.0   -2.65    40.0\n"
    "950.0   -1.85    24.0\n";

// The snapshot of the system's preset at a signal level in tenths of a dB.
MissionSnapshot run_mission_preset(uint32_t level_db_x10);
// The snapshot of any preset; the id is matched ignoring ASCII case, an unknown id runs the first row.
MissionSnapshot run_mission_preset(std::string_view preset_id, uint32_t level_db_x10);

// The compliance check of a SigMF metadata text.
SigmfCheck check_sigmf_metadata(std::string_view metadata);

// Text search for "key": "value" and "key": digits in a metadata text (not a JSON parser).
std::optional<std::string> sigmf_field_str(std::string_view metadata, std::string_view key);
std::optional<uint64_t> sigmf_field_num(std::string_view metadata, std::string_view key);

}  // namespace rf
