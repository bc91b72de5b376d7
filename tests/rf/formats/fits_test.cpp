// FITS header cards: fixed 80-byte width, fields that widen, comments that are cut.
#include <gtest/gtest.h>

#include <string>

#include "rf/formats/fits.hpp"

namespace {
namespace fits_test {

TEST(FitsCard, SimpleCardIsPaddedTo80) {
    const std::string card = rf::format_fits_card("SIMPLE", "T", "Conforms to NASA FITS 4.0 standard");
    const std::string text = "SIMPLE  = " + std::string(19, ' ') + "T / Conforms to NASA FITS 4.0 standard";
    ASSERT_EQ(text.size(), 67u);
    EXPECT_EQ(card, text + std::string(13, ' '));
}

TEST(FitsCard, WideFieldsShiftAndLongCommentsAreCut) {
    struct Case {
        std::string keyword, value, comment, expected;
    };
    const Case kCases[] = {
        // A 9-character keyword shifts the card right instead of being cut.
        {"LONGKEYWD", "1", "c", "LONGKEYWD= " + std::string(19, ' ') + "1 / c"},
        // A value wider than 20 widens its field.
        {"K", "123456789012345678901234", "c", "K       = 123456789012345678901234 / c"},
        // Exactly 80 bytes: nothing padded, nothing cut.
        {"KEY", "1", std::string(47, 'x'), "KEY     = " + std::string(19, ' ') + "1 / " + std::string(47, 'x')},
        // A comment that reaches past column 80 loses its tail.
        {"KEY", "1", std::string(60, 'y'), "KEY     = " + std::string(19, ' ') + "1 / " + std::string(47, 'y')},
        {"", "", "", "        = " + std::string(20, ' ') + " / "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.keyword);
        std::string expected = c.expected;
        expected.resize(80, ' ');
        EXPECT_EQ(rf::format_fits_card(c.keyword, c.value, c.comment), expected);
    }
}

}  // namespace fits_test
}  // namespace
