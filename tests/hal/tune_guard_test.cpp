/*
 * Checks which frequencies hal::tune_refusal turns down and for which reason, then the error that
 * hal::hardware_tune_refusal builds for a blocked one. A table drives the first test through both
 * limits, the protected band and the largest frequency a link's field can carry; the second test
 * pins the message and the error kind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "hal/rtl_tcp.hpp"
#include "hal/tune_guard.hpp"

namespace {
namespace tune_guard_test {

using hal::TuneRefusal;

TEST(TuneGuard, TheBandFirstThenTheField) {
    // No frequency exceeds this, so only the band can refuse.
    constexpr uint64_t kNoField = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t hz;
        uint64_t field_max_hz;
        std::optional<TuneRefusal> refusal;
    };
    // Both band ends are refused and 1 Hz outside passes. 5'162'967'296 minus 2^32 is 868'000'000,
    // so a check made after cutting to 32 bits would name the band instead of the field.
    const Case kCases[] = {
        {823'999'999, hal::RTL_TCP_FREQUENCY_FIELD_MAX_HZ, std::nullopt},  // just below the band
        {824'000'000, hal::RTL_TCP_FREQUENCY_FIELD_MAX_HZ, TuneRefusal::ProtectedBand},
        {894'000'000, hal::RTL_TCP_FREQUENCY_FIELD_MAX_HZ, TuneRefusal::ProtectedBand},
        {894'000'001, hal::RTL_TCP_FREQUENCY_FIELD_MAX_HZ, std::nullopt},    // just above it
        {4'294'967'295, hal::RTL_TCP_FREQUENCY_FIELD_MAX_HZ, std::nullopt},  // the field's largest
        {4'294'967'296, hal::RTL_TCP_FREQUENCY_FIELD_MAX_HZ, TuneRefusal::BeyondField},
        {5'162'967'296, hal::RTL_TCP_FREQUENCY_FIELD_MAX_HZ, TuneRefusal::BeyondField},  // its low bits are 868 MHz
        {868'000'000, 100'000'000, TuneRefusal::ProtectedBand},                          // the band is named first
        {868'000'000, kNoField, TuneRefusal::ProtectedBand},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(hal::tune_refusal(c.hz, c.field_max_hz), c.refusal);
    }
    EXPECT_EQ(hal::tune_refusal(5'162'967'296), std::nullopt);  // a link without a field limit: the default
}

TEST(TuneGuard, TheRefusalText) {
    const base::Error refusal = hal::hardware_tune_refusal(868'000'000);
    EXPECT_EQ(refusal.message, "E0406: hardware tune 868000000 Hz blocked in protected 824-894 MHz cellular band");
    EXPECT_EQ(refusal.kind, base::ErrorKind::Refused);
}

}  // namespace tune_guard_test
}  // namespace
