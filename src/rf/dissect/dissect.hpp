// Frame dissection: one radio frame (bytes or hex text) to a DissectedFrame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rf::dissect {

struct FrameField {
    std::string name;
    std::string range;  // a fixed label such as "0..4", "6..", "0..end" or "tail"
    std::string value;
    bool operator==(const FrameField&) const = default;
};

struct DissectedFrame {
    std::string protocol;
    std::string summary;
    std::vector<FrameField> fields;
    uint64_t frame_len = 0;
    uint32_t cost_metric = 0;  // modelled airtime, microseconds
    uint32_t energy_uj = 0;    // modelled transmit energy, microjoules
    bool recognized = false;
    bool crc_ok = false;
    bool operator==(const DissectedFrame&) const = default;
};

// The built-in sample frame: a 48-byte compact ZMB1 telemetry frame.
constexpr std::string_view DEFAULT_SAMPLE_FRAME_HEX =
    "5a4d42310100010164f0f5ffff00001000000000000000e80300000000000000a0860100000000000000000102030405";

// Trimmed empty text dissects the sample frame; otherwise the hex digits of the text.
DissectedFrame dissect_hex_text(std::string_view text);
// First stage of recognition and the two generic results; never fails.
DissectedFrame dissect_frame(std::span<const uint8_t> bytes);
// Second stage: the families tried after the first stage; nothing when none matches.
std::optional<DissectedFrame> dissect_frame_more(std::span<const uint8_t> bytes);

}  // namespace rf::dissect
