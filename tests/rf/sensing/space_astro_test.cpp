// GPS C/A chips, the observing-mode line and the FITS header text.
#include <gtest/gtest.h>

#include "rf/sensing/space_astro.hpp"

namespace {
namespace space_astro_test {

// The first ten chips of each PRN's C/A code in octal, as IS-GPS-200 tabulates them
// (first chip alone in the leading digit).
constexpr int kFirstTenOctal[32] = {
    01440, 01620, 01710, 01744, 01133, 01455, 01131, 01454, 01626, 01504, 01642, 01750, 01764, 01772, 01775, 01776,
    01156, 01467, 01633, 01715, 01746, 01763, 01063, 01706, 01743, 01761, 01770, 01774, 01127, 01453, 01625, 01712,
};

// The chips are packed with the first one as the highest bit, to match the octal table. PRN 1
// starts 1100100000, which is 1 100 100 000 in groups of three, or 01440.
TEST(SpaceAstro, CaChipsOfEveryPrn) {
    for (int prn = 1; prn <= 32; ++prn) {
        SCOPED_TRACE(prn);
        const std::string chips = rf::gps_ca_chips(static_cast<uint8_t>(prn));
        // Fatal on purpose: the loop below indexes the string and needs at least ten characters.
        ASSERT_EQ(chips.size(), 32u);
        int first_ten = 0;
        for (int i = 0; i < 10; ++i) first_ten = first_ten << 1 | (chips[static_cast<size_t>(i)] == '1');
        EXPECT_EQ(first_ten, kFirstTenOctal[prn - 1]);
    }
    // PRNs outside 1..32 are clamped to the nearest end, not wrapped.
    EXPECT_EQ(rf::gps_ca_chips(0), rf::gps_ca_chips(1));
    EXPECT_EQ(rf::gps_ca_chips(255), rf::gps_ca_chips(32));
}

TEST(SpaceAstro, ModeLines) {
    struct Case {
        std::string_view mode;
        uint8_t prn;
        std::string_view line;
    };
    // The chips in the line are the first ten of the clamped PRN: 0 prints as PRN 1 and 40 as PRN
    // 32, each with that PRN's own chips.
    constexpr Case kCases[] = {
        {"hi_21cm_astro", 7,
         "Space/GNSS (hi_21cm_astro) · PRN 7 Gold=1001011001 · RTK CEP=14 mm · HI rms=2500 mK · Max Doppler +/-26850 "
         "Hz"},
        {"meo_gnss_rtk", 1,
         "Space/GNSS (meo_gnss_rtk) · PRN 1 Gold=1100100000 · RTK CEP=14 mm · HI rms=2500 mK · Max Doppler +/-29781 "
         "Hz"},
        {"leo_cubesat_uhf", 0,
         "Space/GNSS (leo_cubesat_uhf) · PRN 1 Gold=1100100000 · RTK CEP=14 mm · HI rms=2500 mK · Max Doppler +/-8263 "
         "Hz"},
        {"leo_weather_apt", 40,
         "Space/GNSS (leo_weather_apt) · PRN 32 Gold=1111001010 · RTK CEP=14 mm · HI rms=2500 mK · Max Doppler +/-2590 "
         "Hz"},
        {"deep_space", 7,
         "Space/GNSS (deep_space) · PRN 7 Gold=1001011001 · RTK CEP=14 mm · HI rms=2500 mK · Max Doppler +/-2590 Hz"},
    };
    for (const Case& c : kCases) EXPECT_EQ(rf::run_space_astro(c.mode, c.prn).line, c.line);
}

TEST(SpaceAstro, FitsHeaderText) {
    const std::string text = rf::fits_header_text();
    // Seven cards of 80 characters joined by six line feeds make 560 + 6 = 566. The check is fatal
    // because the indexing and substr calls below rely on this length.
    ASSERT_EQ(text.size(), 566u);
    for (size_t card = 0; card < 7; ++card) {
        // Cards start 81 characters apart, the extra one being the line feed. The last card has
        // none, so reading one there would run past the text.
        if (card < 6) {
            EXPECT_EQ(text[card * 81 + 80], '\n') << card;
        }
        // FITS headers allow only printable ASCII, 0x20 to 0x7E, so a UTF-8 character or a tab
        // inside a card fails here.
        for (size_t i = 0; i < 80; ++i) EXPECT_TRUE(text[card * 81 + i] >= 0x20 && text[card * 81 + i] <= 0x7E);
    }
    EXPECT_EQ(text.substr(486), "END" + std::string(77, ' '));
    EXPECT_EQ(text.substr(0, 80),
              "SIMPLE  = " + std::string(19, ' ') + "T / Conforms to NASA FITS 4.0 standard" + std::string(13, ' '));
    // Offset 405 is 5 · 81, the sixth card.
    const std::string observer = text.substr(405, 80);
    EXPECT_EQ(observer.substr(0, 33), "OBSERVER=        'ZORVIK-RUZA' / ");
    const std::string comment = observer.substr(33);
    // The comment takes 31 of the 47 characters left after the prefix; the rest must be blank
    // padding. The position of the last non-blank plus one is its length.
    EXPECT_EQ(comment.find_last_not_of(' ') + 1, 31u);
}

}  // namespace space_astro_test
}  // namespace
