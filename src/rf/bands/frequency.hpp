// Frequencies as text and in units.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rf {

// Frequency text with an optional Hz/kHz/MHz/GHz unit ("433.92 MHz", "(2.4GHz),").
std::optional<uint64_t> parse_frequency_hz(std::string_view text);

}  // namespace rf
