// The protected band no transmission, synthesis or analysis may touch.
#pragma once

#include <cstdint>

namespace rf {

// The protected band: 824 MHz to 894 MHz, both ends included.
constexpr bool in_e0406_band(uint64_t f_hz) { return f_hz >= 824'000'000 && f_hz <= 894'000'000; }

}  // namespace rf
