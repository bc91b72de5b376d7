// The four-tap FIR filter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rf {

constexpr std::array<int64_t, 4> FIR4_TAPS = {317, 1091, 2411, 733};

// Dot product of window[start..end) with FIR4_TAPS (end is capped at 4 and the window size).
int64_t dot_fir4(std::span<const int64_t> window, size_t start, size_t end);

}  // namespace rf
