/*
 * Fills the display lists of a scene and turns text into bitmap glyphs from a built-in font.
 * push_bitmap_text decodes UTF-8, asks font_glyph for each decoded character and appends a glyph
 * only when the font has one. The push functions append in call order without checking or
 * clipping, and the scene passed in is the only state they change.
 */
#include "studio/sdf_scene.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"

namespace studio {
namespace {

struct FontEntry {
    char32_t code;
    uint64_t bitmap;
};

// The built-in font, sorted by character code.
constexpr FontEntry kFont[] = {
    {U'!', 0x0018001818181818}, {U'#', 0x0024247E247E2424}, {U'%', 0x0000462610086462},      {U'&', 0x0076CCCC76386C38},
    {U'(', 0x000C18303030180C}, {U')', 0x0030180C0C0C1830}, {U'*', 0x000024187E182400},      {U'+', 0x000018187E181800},
    {U',', 0x3018180000000000}, {U'-', 0x000000007E000000}, {U'.', 0x0018180000000000},      {U'/', 0x0000406030180C06},
    {U'0', 0x003C6666766E663C}, {U'1', 0x007E181818183818}, {U'2', 0x007E60301C06663C},      {U'3', 0x003C66061C06663C},
    {U'4', 0x000C0C7E6C3C1C0C}, {U'5', 0x003C6606067C607E}, {U'6', 0x003C66667C60603C},      {U'7', 0x00303030180C067E},
    {U'8', 0x003C66663C66663C}, {U'9', 0x00380C063E66663C}, {U':', 0x0000181800181800},      {U'<', 0x000C18306030180C},
    {U'=', 0x0000007E007E0000}, {U'>', 0x006030180C183060}, {U'?', 0x001800181C06663C},      {U'@', 0x003C62606E6E663C},
    {U'A', 0x006666667E66663C}, {U'B', 0x007C66667C66667C}, {U'C', 0x003C66606060663C},      {U'D', 0x00786C6666666C78},
    {U'E', 0x007E60607C60607E}, {U'F', 0x006060607C60607E}, {U'G', 0x003E66666E60663C},      {U'H', 0x006666667E666666},
    {U'I', 0x003C18181818183C}, {U'J', 0x00386C6C0C0C0C1E}, {U'K', 0x00666C7870786C66},      {U'L', 0x007E606060606060},
    {U'M', 0x006363636B7F7763}, {U'N', 0x0066666E7E7E7666}, {U'O', 0x003C66666666663C},      {U'P', 0x006060607C66667C},
    {U'Q', 0x00366C6A6666663C}, {U'R', 0x0066666C7C66667C}, {U'S', 0x003C66063C60663C},      {U'T', 0x001818181818187E},
    {U'U', 0x003C666666666666}, {U'V', 0x00183C6666666666}, {U'W', 0x0063777F6B636363},      {U'X', 0x0066663C183C6666},
    {U'Y', 0x001818183C666666}, {U'Z', 0x007E6030180C067E}, {U'[', 0x003C30303030303C},      {U']', 0x003C0C0C0C0C0C3C},
    {U'_', 0x007E000000000000}, {U'|', 0x0018181818181818}, {U'\u00B7', 0x0000001818000000},
};
static_assert(std::size(kFont) == 59);
// font_glyph's binary search depends on this order; an entry put in the wrong place stops the
// build instead of making lookups miss.
static_assert(std::is_sorted(std::begin(kFont), std::end(kFont),
                             [](const FontEntry& a, const FontEntry& b) { return a.code < b.code; }));

}  // namespace

// Reserving leaves the lists empty. Pushes within these capacities do not reallocate; one beyond
// them may move the elements and invalidate references into that list.
SdfScene::SdfScene() {
    rects.reserve(kSceneRectCapacity);
    lines.reserve(kSceneLineCapacity);
    circles.reserve(kSceneCircleCapacity);
    glyphs.reserve(kSceneGlyphCapacity);
}

void push_rect(SdfScene& scene, const SdfRect& rect) { scene.rects.push_back(rect); }
void push_line(SdfScene& scene, const SdfLine& line) { scene.lines.push_back(line); }
void push_circle(SdfScene& scene, const SdfCircle& circle) { scene.circles.push_back(circle); }

std::optional<uint64_t> font_glyph(char32_t code) {
    // Only ASCII letters fold: g (103) becomes 103 - 97 + 65 = 71, which is G.
    if (code >= U'a' && code <= U'z') code = code - U'a' + U'A';
    const auto it = std::lower_bound(std::begin(kFont), std::end(kFont), code,
                                     [](const FontEntry& e, char32_t c) { return e.code < c; });
    // The search yields the first entry not below the code, so a miss may still land on an entry:
    // a space (32) stops at the exclamation mark (33). Hence the equality test.
    if (it == std::end(kFont) || it->code != code) return std::nullopt;
    return it->bitmap;
}

void push_bitmap_text(SdfScene& scene, int32_t x, int32_t y, uint32_t colour, std::string_view text) {
    // Cell positions are computed wide and saturated: a long text far right cannot
    // overflow, and a glyph pushed past the 32-bit range is off every frame anyway.
    int64_t cell_x = x;
    // The cell advances in the loop header, so both continue paths below still leave an empty cell
    // behind.
    for (size_t i = 0; i < text.size(); cell_x += 8) {
        char32_t code = 0;
        const size_t len = base::decode_utf8(text, i, code);
        // Stepping one byte past invalid input guarantees that the loop ends.
        i += len == 0 ? 1 : len;
        if (len == 0) continue;
        const auto bitmap = font_glyph(code);
        if (!bitmap) continue;
        // Only the upper limit needs clamping, since cell_x starts in range and only grows: from x
        // = 2147483640 the second cell, 2147483648, becomes 2147483647.
        const auto gx = static_cast<int32_t>(std::min<int64_t>(cell_x, std::numeric_limits<int32_t>::max()));
        scene.glyphs.push_back(SdfGlyph{*bitmap, gx, y, 1, colour});
    }
}

}  // namespace studio
