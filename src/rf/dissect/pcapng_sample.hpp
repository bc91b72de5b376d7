// The built-in multi-protocol PCAPNG capture: five radio frames, 0.25 s apart.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rf/dissect/dissect.hpp"

namespace rf {

// The frames in capture order, as hex text.
constexpr std::array<std::string_view, 5> DEMO_CAPTURE_FRAMES_HEX = {
    dissect::DEFAULT_SAMPLE_FRAME_HEX,                       // compact ZMB1 telemetry
    "40a1b2c3d400050001cafe123499887766",                    // LoRaWAN unconfirmed data up
    "418809f0de02000100aabbccdd1234",                        // IEEE 802.15.4 data
    "8d4840d6202ca371c32ce09f2b1c",                          // ADS-B DF17
    "d6be898e4015aabbccddeeff0201060b095a6f7276696b546167",  // BLE advertising, "ZorvikTag"
};

// First packet time in microseconds, and the step between packets.
constexpr uint64_t DEMO_CAPTURE_START_US = 1'760'000'000'000'000;
constexpr uint64_t DEMO_CAPTURE_STEP_US = 250'000;

// Link type of the interface: the first user-defined one.
constexpr uint16_t DEMO_CAPTURE_LINK_TYPE = 147;

// Section header, one interface, one enhanced packet block per frame; little-endian,
// no options; 336 bytes, the same on every call.
std::vector<uint8_t> write_demo_pcapng();

}  // namespace rf
