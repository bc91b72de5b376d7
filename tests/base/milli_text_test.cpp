#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "base/number_text.hpp"

namespace {

std::string fmt_two(int v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; }


TEST(MilliText, ParseDecimalMilli) {
    struct Case { const char* text; std::optional<int64_t> value; };
    const Case kCases[] = {
        {"915", 915000}, {" 915.5 ", 915500}, {"-2.40", -2400}, {"0.0020", 2}, {"1.23456", 1234},
        {".5", 500}, {"5.", 5000}, {".", 0}, {"-", 0}, {"+7", 7000},
        {"0.0029", 2},            // truncated, never rounded
        {"1.234x", 1234},         // characters after the third fraction digit are not read
        {"1.2x", std::nullopt},   // within the first three they must be digits
        {"1.2.3", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
        {"\xC2\xA0" "12\xE2\x80\x83", 12000},  // Unicode white space trims
        {"9223372036854775", 9223372036854775000}, // fits after the multiplication
        {"9223372036854776", std::nullopt},        // times 1000 leaves the range: rejected
        {"-9223372036854775.808", std::numeric_limits<int64_t>::min()},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::parse_decimal_milli(c.text), c.value);
    }
}

TEST(MilliText, FormatMilli2dp) {
    struct Case { int64_t v; const char* text; };
    constexpr Case kCases[] = {
        {0, "0.00"}, {999, "0.99"}, {1234, "1.23"}, {-500, "-0.50"}, {-1, "-0.00"},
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

}  // namespace
