#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "base/number_text.hpp"
#include "base/text.hpp"

namespace {
namespace milli_text_test {

// The reading as the rule states it, step by step: trim, remember the sign, split at every
// point, the integer part through parse_signed, three fraction characters.
std::optional<int64_t> parse_by_pieces(std::string_view text) {
    std::string_view t = base::trim_unicode(text);
    if (t.empty()) return std::nullopt;
    const char first = t[0];
    if (first == '+' || first == '-') t.remove_prefix(1);
    const auto pieces = base::split_keep_empty(t, '.');
    if (pieces.size() > 2) return std::nullopt;
    int64_t integer = 0;
    if (!pieces[0].empty()) {
        const auto v = base::parse_signed<int64_t>(pieces[0]);
        if (!v) return std::nullopt;
        integer = *v;
    }
    int64_t fraction = 0;
    if (pieces.size() == 2) {
        int64_t weight = 100;
        for (const char c : pieces[1].substr(0, 3)) {
            if (c < '0' || c > '9') return std::nullopt;
            fraction += (c - '0') * weight;
            weight /= 10;
        }
    }
    __int128 value = static_cast<__int128>(integer) * 1000 + fraction;
    if (first == '-') value = -value;
    if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max()) return std::nullopt;
    return static_cast<int64_t>(value);
}

std::string fmt_two(int v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; }

TEST(MilliText, ParseDecimalMilli) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    const Case kCases[] = {
        {"915", 915000},
        {" 915.5 ", 915500},
        {"-2.40", -2400},
        {"0.0020", 2},
        {"1.23456", 1234},
        {".5", 500},
        {"5.", 5000},
        {".", 0},
        {"-", 0},
        {"+7", 7000},
        {"0.0029", 2},           // truncated, never rounded
        {"1.234x", 1234},        // characters after the third fraction digit are not read
        {"1.2x", std::nullopt},  // within the first three they must be digits
        {"1.2.3", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\xC2\xA0"
         "12\xE2\x80\x83",
         12000},                                    // Unicode white space trims
        {"9223372036854775", 9223372036854775000},  // fits after the multiplication
        {"9223372036854776", std::nullopt},         // times 1000 leaves the range: rejected
        {"-9223372036854775.808", std::numeric_limits<int64_t>::min()},
        {"99999999999999999999", std::nullopt},
        {"1.2345.6", std::nullopt},  // a second point fails also past the digits read
        {"1..", std::nullopt},
        {"+-5", -5000},
        {"--5", 5000},     // the integer part takes a sign of its own
        {"+-5.5", -4500},  // which the fraction does not follow
        {"+-", std::nullopt},
        {"-.", 0},
        {"+", 0},
        {"000000000000000000000000000012.5", 12500},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::parse_decimal_milli(c.text), c.value);
    }
}

// The one-pass reading against the stated rule, on random texts of signs, points, digits
// near the 64-bit limits, white space and other characters.
TEST(MilliText, ParseDecimalMilliAsTheRuleStatesIt) {
    const std::string_view kPieces[] = {
        "0", "7", "00", "9223372036854775", "9223372036854775807", "807",  "808", "809", "+", "-", ".",
        ".", "x", " ",  "\xC2\xA0",         "\xE3\x80\x80",        "\xC3", "\t"};
    std::mt19937 rng(1000);
    int parsed = 0;
    for (int round = 0; round < 50000; ++round) {
        std::string text;
        const size_t count = rng() % 7;
        for (size_t k = 0; k < count; ++k) text += kPieces[rng() % std::size(kPieces)];
        SCOPED_TRACE(testing::PrintToString(text));
        const auto expected = parse_by_pieces(text);
        ASSERT_EQ(base::parse_decimal_milli(text), expected);
        parsed += expected ? 1 : 0;
    }
    EXPECT_GT(parsed, 5000);
}

TEST(MilliText, ShortenedPrefixes) {
    struct Case {
        const char* prefix;
        const char* text;
    };
    const Case kCases[] = {
        {"0000000000000000000000000000000000000000012", "12"},  // leading zeros go
        {"0000", "0"},                                          // zeros alone stay a digit
        {"-+000.12345678", "-+0.123"},                          // fraction characters after the third go
        {"7.123abc", "7.123"},                                  // unread, so anything but a point
        {"7.12a", "x"},                                         // read: a digit is needed
        {"7.1234.", "x"},                                       // a second point
        {"12345678901234567890", "x"},                          // 20 significant digits
        {"0001234567890123456789", "1234567890123456789"},      // 19 still parse or not by their value
        // The longest short form: two signs, 19 digits, the point and three fraction digits.
        {"-+0001234567890123456789.1239999", "-+1234567890123456789.123"},
        {"+-0001234567890123456789.1239999", "+-1234567890123456789.123"},
        {"--9876543210987654321.000abc", "--9876543210987654321.000"},
        {"+-.", "x"},
        {"+-", "+-"},
        {"", ""},
        {"-", "-"},
        {".", "."},
        {"abc", "x"},
        {"12e3", "x"},
        {"\xE2\x80\x8B", "x"},
    };
    EXPECT_EQ(base::SHORT_DECIMAL_MILLI_BYTES, 25u);
    size_t longest = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.prefix);
        const base::ShortDecimalMilli shortened = base::shorten_decimal_milli_prefix(c.prefix);
        EXPECT_EQ(shortened.text(), c.text);
        longest = std::max(longest, shortened.size);
    }
    // The table reaches the bound.
    EXPECT_EQ(longest, base::SHORT_DECIMAL_MILLI_BYTES);
}

// Whatever follows, the short form parses as the whole prefix does: random prefixes and
// continuations of signs, points, zeros, digits and other characters.
TEST(MilliText, ShortenedPrefixReadsAsTheWhole) {
    const std::string_view kPieces[] = {"0",  "0", "0", "0000000000", "1", "5", "9",        "42",   "9223372036854775",
                                        "+",  "-", ".", ".",          "x", "e", "\xC3\xA9", "\xFF", "807",
                                        "808"};
    std::mt19937 rng(2048);
    const auto random_text = [&](size_t most) {
        std::string text;
        const size_t pieces = rng() % (most + 1);
        for (size_t k = 0; k < pieces; ++k) text += kPieces[rng() % std::size(kPieces)];
        return text;
    };
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string prefix = random_text(12);
        const std::string rest = random_text(4);
        const base::ShortDecimalMilli shortened = base::shorten_decimal_milli_prefix(prefix);
        SCOPED_TRACE(testing::PrintToString(prefix + " | " + rest));
        ASSERT_LE(shortened.size, base::SHORT_DECIMAL_MILLI_BYTES);
        const auto whole = base::parse_decimal_milli(prefix + rest);
        EXPECT_EQ(base::parse_decimal_milli(std::string(shortened.text()) + rest), whole);
        parsed += whole ? 1 : 0;
    }
    EXPECT_GT(parsed, 1000);  // the cases that parse are well represented
}

TEST(MilliText, FormatMilli2dp) {
    struct Case {
        int64_t v;
        const char* text;
    };
    constexpr Case kCases[] = {
        {0, "0.00"},
        {999, "0.99"},
        {1234, "1.23"},
        {-500, "-0.50"},
        {-1, "-0.00"},
        {123456789, "123456.78"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775.80"},
    };
    for (const auto& c : kCases) EXPECT_EQ(base::format_milli_2dp(c.v), c.text) << c.v;
    for (int r = 0; r < 1000; ++r) EXPECT_EQ(base::format_milli_2dp(r).substr(2), fmt_two(r / 10)) << r;
}

TEST(MilliText, LeadingDigits) {
    std::string out = "x";
    base::push_leading_digits(out, "0915abc7");
    EXPECT_EQ(out, "x0915");
    base::push_leading_digits(out, "");
    base::push_leading_digits(out, "a1");
    EXPECT_EQ(out, "x0915");
}

}  // namespace milli_text_test
}  // namespace
