/*
 * Checks how text becomes glyph bitmaps and how drawing items collect in a scene. font_glyph maps
 * a character to an optional 64-bit bitmap, push_bitmap_text walks UTF-8 text and appends an
 * SdfGlyph for each character that has a bitmap, and the tests compare the resulting lists with
 * hand-written tables. Each test that needs a scene builds a new one, so no state passes between
 * them.
 */
#include "studio/sdf_scene.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace studio {
namespace {
namespace sdf_scene_test {

TEST(Font, HoldsExactlyTheFiftyNineGlyphs) {
    constexpr std::u32string_view kChars = U"!#%&()*+,-./0123456789:<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_|\u00B7";
    ASSERT_EQ(kChars.size(), 59u);
    // Counts table characters but not lower-case letters. Reaching 59 also proves that kChars has
    // no duplicates and nothing at or above 0x300, which the loop would miss.
    int with_glyph = 0;
    for (char32_t c = 0; c < 0x300; ++c) {
        const bool in_font = kChars.find(c) != std::u32string_view::npos;
        const bool lower = c >= U'a' && c <= U'z';
        EXPECT_EQ(font_glyph(c).has_value(), in_font || lower) << static_cast<uint32_t>(c);
        with_glyph += in_font ? 1 : 0;
    }
    EXPECT_EQ(with_glyph, 59);
    EXPECT_FALSE(font_glyph(U' '));
    EXPECT_FALSE(font_glyph(U'\u00E9'));
    EXPECT_FALSE(font_glyph(U'\\'));
}

TEST(Font, RowsReadTopDownFromTheLowByte) {
    struct Case {
        char32_t c;
        uint64_t bitmap;
    };
    constexpr Case kCases[] = {
        {U'A', 0x006666667E66663C}, {U'a', 0x006666667E66663C},  // lower case draws the capital
        {U'z', 0x007E6030180C067E}, {U',', 0x3018180000000000},  // the only glyph in the bottom row
        {U'0', 0x003C6666766E663C}, {U'\u00B7', 0x0000001818000000}, {U'|', 0x0018181818181818},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.c));
        EXPECT_EQ(font_glyph(c.c), c.bitmap);
    }
    // "A" from the top row down.
    const uint64_t a = *font_glyph(U'A');
    constexpr uint8_t kRows[8] = {0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x00};
    // Byte k is row k: k = 0 gives 0x3C, the top row, and k = 3 gives 0x7E, the crossbar.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(static_cast<uint8_t>(a >> (8 * k)), kRows[k]) << k;
}

TEST(BitmapText, OneCellPerCharacter) {
    struct Expect {
        char32_t c;
        int32_t x;
    };
    struct Case {
        std::string_view text;
        std::vector<Expect> glyphs;
    };
    // Cells are 8 wide and the text starts at x = 100, so the c of "ab c", in cell 3, lands at 100
    // + 3 * 8 = 124. The literal with invalid bytes is split before "A" because the hex escape
    // would otherwise take it as another digit.
    const Case kCases[] = {
        {"ab c", {{U'A', 100}, {U'B', 108}, {U'C', 124}}},  // the space takes a cell
        {"\xC3\xA9Z", {{U'Z', 108}}},                       // é: no glyph, one cell
        {"\xC2\xB7!", {{U'\u00B7', 100}, {U'!', 108}}},     // two bytes, one character
        {"\xE2\x80\x94-", {{U'-', 108}}},                   // an em dash is one cell
        {"\xF0\x9F\x93\xA1X", {{U'X', 108}}},               // four-byte character
        {"\xFF\xC3"
         "A",
         {{U'A', 116}}},  // each invalid byte one cell
        {"", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        SdfScene scene;
        push_bitmap_text(scene, 100, -7, pack_rgba(1, 2, 3, 4), c.text);
        ASSERT_EQ(scene.glyphs.size(), c.glyphs.size());
        for (size_t i = 0; i < c.glyphs.size(); ++i) {
            const SdfGlyph& g = scene.glyphs[i];
            EXPECT_EQ(g.bitmap, *font_glyph(c.glyphs[i].c));
            EXPECT_EQ(g.x, c.glyphs[i].x);
            EXPECT_EQ(g.y, -7);
            EXPECT_EQ(g.scale, 1);
            EXPECT_EQ(g.colour, pack_rgba(1, 2, 3, 4));
        }
    }
}

TEST(BitmapText, FarRightTextDoesNotOverflow) {
    SdfScene scene;
    // B lands exactly on INT32_MAX. C would pass it, so its position is held there, and the glyph
    // is still pushed.
    push_bitmap_text(scene, INT32_MAX - 8, 0, 0, "ABC");
    ASSERT_EQ(scene.glyphs.size(), 3u);
    EXPECT_EQ(scene.glyphs[0].x, INT32_MAX - 8);
    EXPECT_EQ(scene.glyphs[1].x, INT32_MAX);
    EXPECT_EQ(scene.glyphs[2].x, INT32_MAX);
}

TEST(SdfScene, StartsWithTheListCapacitiesAndKeepsPushOrder) {
    SdfScene scene;
    EXPECT_GE(scene.rects.capacity(), 256u);
    EXPECT_GE(scene.lines.capacity(), 256u);
    EXPECT_GE(scene.circles.capacity(), 128u);
    EXPECT_GE(scene.glyphs.capacity(), 4096u);
    // 300 items exceed the required minimum capacity of 256, so that figure must not act as a
    // limit.
    for (int i = 0; i < 300; ++i) push_rect(scene, SdfRect{.x = static_cast<float>(i)});
    ASSERT_EQ(scene.rects.size(), 300u);
    EXPECT_EQ(scene.rects[299].x, 299.0f);
    // The first argument goes in the lowest byte and the fourth in the highest.
    EXPECT_EQ(pack_rgba(1, 2, 3, 4), 0x04030201u);
}

}  // namespace sdf_scene_test
}  // namespace
}  // namespace studio
