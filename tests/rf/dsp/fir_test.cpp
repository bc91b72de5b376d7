/*
 * Pins the four-tap dot product against hand-expanded sums for full, partial, empty and short
 * inputs.
 */
#include <gtest/gtest.h>

#include <span>

#include "rf/dsp/fir.hpp"

namespace {
namespace fir_test {

TEST(Fir, DotFir4) {
    const int64_t window[] = {1, 2, 3, 4};
    EXPECT_EQ(rf::dot_fir4(window, 0, 4), 317 + 2 * 1091 + 3 * 2411 + 4 * 733);
    // Half-open range: indices 1 and 2 contribute, each sample keeping its own tap.
    EXPECT_EQ(rf::dot_fir4(window, 1, 3), 2 * 1091 + 3 * 2411);
    EXPECT_EQ(rf::dot_fir4(window, 3, 3), 0);
    // A start past the end sums nothing.
    EXPECT_EQ(rf::dot_fir4(window, 4, 1), 0);
    EXPECT_EQ(rf::dot_fir4(std::span<const int64_t>(window, 2), 0, 4), 317 + 2 * 1091);  // short window
}

}  // namespace fir_test
}  // namespace
