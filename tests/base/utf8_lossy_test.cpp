#include <gtest/gtest.h>

#include <string_view>

#include "base/text.hpp"

namespace {
namespace utf8_lossy_test {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
    struct Case {
        std::string_view in, out;
    };
    constexpr Case kCases[] = {
        {"ZM6GISAC", "ZM6GISAC"},
        {"", ""},
        {"a\xC2\xB7"
         "b",
         "a\xC2\xB7"
         "b"},                                                                     // valid two-byte sequence kept
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // each stray byte
        {"\xE2\x82", "\xEF\xBF\xBD"},                                              // truncated at the end: one
        {"\xE2\x82x", "\xEF\xBF\xBDx"},                                            // truncated before ASCII: one
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate: three
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong: two
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        const auto out = base::utf8_lossy(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(base::is_valid_utf8(out));
    }
}

}  // namespace utf8_lossy_test
}  // namespace
