/*
 * Pins the printed text of the rf::CheckStatus codes and the limits of the band that
 * rf::in_e0406_band tests, using fixed values only.
 */
#include "rf/checks/check_status.hpp"
#include "rf/checks/protected_band.hpp"

#include <gtest/gtest.h>

namespace {
namespace checks_test {

// Every code prints as the system's text; a reordered table would break a row.
TEST(CheckStatus, TextOfEveryCode) {
    struct Case {
        rf::CheckStatus status;
        std::string_view text;
    };
    constexpr Case kCases[] = {
        {rf::CheckStatus::Pass, "PASS"},         {rf::CheckStatus::E0406, "E0406"},
        {rf::CheckStatus::E0401, "E0401"},       {rf::CheckStatus::Empty, "E_EMPTY"},
        {rf::CheckStatus::Loop, "E_LOOP"},       {rf::CheckStatus::Syntax, "E_SYNTAX"},
        {rf::CheckStatus::Acausal, "E_ACAUSAL"},
    };
    // A text added to the table without a row here stops the build.
    static_assert(std::size(kCases) == std::size(rf::kCheckStatusTexts));
    for (const auto& c : kCases) EXPECT_EQ(rf::check_status_text(c.status), c.text);
}

// Both ends belong to the band, 824 and 894 MHz; one hertz outside either is clear.
TEST(ProtectedBand, E0406Edges) {
    EXPECT_FALSE(rf::in_e0406_band(823'999'999));
    EXPECT_TRUE(rf::in_e0406_band(824'000'000));
    EXPECT_TRUE(rf::in_e0406_band(875'000'000));
    EXPECT_TRUE(rf::in_e0406_band(894'000'000));
    EXPECT_FALSE(rf::in_e0406_band(894'000'001));
}

}  // namespace checks_test
}  // namespace
