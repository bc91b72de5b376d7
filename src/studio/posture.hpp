// The four studio postures: which panes the studio shows, and how a name selects one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace studio {

enum class Posture : uint8_t { Spectrum = 0, Smith = 1, Cowork = 2, Frontier = 3 };

struct PostureInfo {
    Posture posture;
    std::string_view key;
    std::string_view title;        // the display title
    std::string_view chip_label;   // the header chip's text
    std::string_view chip_region;  // the chip's hit-region name and action
};

// In posture order: the header draws its chips in this order.
std::span<const PostureInfo> postures();
const PostureInfo& posture_info(Posture posture);

// Trimmed and ASCII lower-cased, then matched exactly against the keys and aliases;
// anything else selects the spectrum posture. Never fails.
Posture parse_posture(std::string_view name);

}  // namespace studio
