#include "rf/dsp/fir.hpp"

#include <algorithm>

namespace rf {

int64_t dot_fir4(std::span<const int64_t> window, size_t start, size_t end) {
    end = std::min({end, window.size(), FIR4_TAPS.size()});
    uint64_t sum = 0;  // wraps instead of overflowing on extreme samples
    for (size_t k = start; k < end; ++k) sum += static_cast<uint64_t>(FIR4_TAPS[k]) * static_cast<uint64_t>(window[k]);
    return static_cast<int64_t>(sum);
}

}  // namespace rf
