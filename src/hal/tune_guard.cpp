/*
 * Decides whether a frequency may be tuned, testing the protected band before the field limit, so
 * one that fails both is reported as the band refusal.
 */
#include "hal/tune_guard.hpp"

#include <fmt/format.h>

#include "rf/checks/protected_band.hpp"

namespace hal {

std::optional<TuneRefusal> tune_refusal(uint64_t frequency_hz, uint64_t field_max_hz) {
    if (rf::in_e0406_band(frequency_hz)) return TuneRefusal::ProtectedBand;
    if (frequency_hz > field_max_hz) return TuneRefusal::BeyondField;
    return std::nullopt;
}

base::Error hardware_tune_refusal(uint64_t frequency_hz) {
    return base::refusal(
        fmt::format("E0406: hardware tune {} Hz blocked in protected 824-894 MHz cellular band", frequency_hz));
}

}  // namespace hal
