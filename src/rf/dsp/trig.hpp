// Integer cosine and sine: Bhaskara's approximation in deci-degrees and in Q14 turns.
#pragma once

#include <cstdint>

namespace rf {

struct CosSinMilli {
    int32_t cos_milli;
    int32_t sin_milli;
    bool operator==(const CosSinMilli&) const = default;
};

struct CosSinQ14 {
    int64_t cos_q14;
    int64_t sin_q14;
    bool operator==(const CosSinQ14&) const = default;
};

// Bhaskara cosine * 1000 of 0..3599 deci-degrees.
int32_t cos_decideg_milli(int32_t b_decideg);

// Cosine and sine * 1000 of any angle in deci-degrees.
CosSinMilli sincos_decideg(int32_t a_decideg);

// Cosine and sine in Q14 of the fraction a/b of a full turn; b = 0 gives (16384, 0).
CosSinQ14 sincos_q14(int64_t a, int64_t b);

}  // namespace rf
