// Frequencies as text and in units.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rf {

// Frequency text with an optional Hz/kHz/MHz/GHz unit ("433.92 MHz", "(2.4GHz),").
std::optional<uint64_t> parse_frequency_hz(std::string_view text);

// MHz to kHz: the double product, truncated, saturating into 64 bits (NaN and negative
// values give 0, infinity the largest value).
uint64_t mhz_to_khz(double freq_mhz);

}  // namespace rf
