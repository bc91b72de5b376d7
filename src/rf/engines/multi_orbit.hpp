// Multi-orbit satellite link: slant range, phased-array gain, path and rain losses and
// margin of one link preset at one elevation, the failover decision when the margin is
// short, and a GF(256) (7,4) Cauchy erasure-coded frame that must survive lost packets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rf {

// The link parameters of one preset, plus the rain rate and the array size of the run.
struct SlantLinkParams {
    uint32_t altitude_km = 0;
    uint16_t array_elements = 0;
    uint32_t carrier_mhz = 0;
    std::string_view preset_name;  // normalised; "oisl_1550nm" takes the optical path loss
    bool rain_model = false;
    uint8_t rain_mm_hr = 0;
    int32_t eirp_dbm_x10 = 0;
    int32_t sensitivity_dbm_x10 = 0;
};

struct SlantLink {
    uint32_t slant_km = 0;
    int32_t array_gain_db_x10 = 0;
    int32_t path_loss_cdb = 0;
    int32_t rain_loss_cdb = 0;
    int32_t margin_cdb = 0;
};

SlantLink compute_slant_link(const SlantLinkParams& link, uint8_t elevation_deg);

struct MultiOrbitReport {
    std::string name;
    std::string title;
    std::string status;
    std::array<int32_t, 18> margin_curve_18{};  // margin in tenths of a dB at 5, 10, ..., 90 degrees
    std::string blake3_receipt;
    std::string summary;
    uint32_t carrier_mhz = 0;
    uint32_t altitude_km = 0;
    uint32_t slant_km = 0;
    int32_t array_gain_db_x10 = 0;
    int32_t path_loss_cdb = 0;
    int32_t rain_loss_cdb = 0;
    uint32_t doppler_hz = 0;
    uint32_t rtt_ms = 0;
    int32_t margin_cdb = 0;
    uint16_t array_elements = 0;
    uint16_t preset_code = 0;
    bool ok = false;
    bool ok_link = false;
    bool failover = false;
    bool exact = false;
    uint8_t code_k = 0;
    uint8_t code_n = 0;
    uint8_t drops = 0;
};

// The preset name is trimmed and lower-cased; a name that matches no preset selects the
// 2.4 GHz BLE-to-LEO default row (preset code 58).
MultiOrbitReport run_multi_orbit(std::string_view name, uint8_t elevation_deg, uint16_t array_elements,
                                 uint16_t frame_bytes, uint8_t rain_mm_hr, uint8_t drops);

}  // namespace rf
