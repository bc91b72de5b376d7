/*
 * Pins down the small base helpers for checksums, digests, hex, UTF-8 text and number conversion.
 * Most tests run a table of inputs with literal expected results, chosen at the edges: empty
 * input, broken sequences, type limits and values beyond them. The UTF-8 validator is also
 * compared with a second decoder on generated texts, since its result must not depend on where the
 * input is cut. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>

#include "base/bytes.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"

namespace {
namespace helpers_test {

// The nine digits are the customary check input of CRC catalogues, so each literal identifies the
// polynomial, start value, bit reflection and final XOR together.
TEST(Checksums, CheckValues) {
    const auto check = base::as_bytes("123456789");
    EXPECT_EQ(base::crc32_iso_hdlc(check), 0xCBF43926u);
    EXPECT_EQ(base::crc16_ccitt_false(check), 0x29B1);
    EXPECT_EQ(base::crc16_x25(check), 0x906E);
    EXPECT_EQ(base::crc8_07(check), 0xF4);
    EXPECT_EQ(base::crc8_07({}), 0x00);
    EXPECT_EQ(base::crc16_ccitt_false(base::as_bytes("ZMB1SYNC")), 0x63F3);
    // The all-ones start value and the all-ones final XOR cancel when no byte comes between them,
    // which leaves 0.
    EXPECT_EQ(base::crc32_iso_hdlc({}), 0u);
    // Incremental CRC-32 equals the one-shot value.
    EXPECT_EQ(base::crc32_iso_hdlc_update(base::crc32_iso_hdlc(base::as_bytes("1234")), base::as_bytes("56789")),
              0xCBF43926u);
}

TEST(Digest, Blake3KnownVectors) {
    EXPECT_EQ(base::blake3_hex("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
    EXPECT_EQ(base::blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    // Splitting the input over several updates must give the same digest as hashing it in one
    // call.
    base::Blake3Hasher h;
    h.update("a");
    h.update("bc");
    EXPECT_EQ(h.finalize(), base::blake3_digest("abc"));
}

TEST(Hex, EncodeAndLenientDecode) {
    const uint8_t bytes[] = {0x00, 0x0A, 0xFF, 0x5c};
    EXPECT_EQ(base::hex_encode_lower(bytes), "000aff5c");
    EXPECT_EQ(base::hex_encode_lower({}), "");
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    // Digits are paired after the other characters are dropped, wherever those stand. "0x10"
    // leaves 0, 1, 0: the first two make 0x01 and the last has no partner. The literal for the
    // two-byte character is split because a hex escape runs on over following hex digits and would
    // swallow "ff".
    const Case kCases[] = {
        {"0A 1b-2c", {0x0A, 0x1B, 0x2C}},
        {"abc", {0xAB}},   // odd last digit dropped
        {"0x10", {0x01}},  // the "x" is skipped, not a prefix
        {"", {}},
        {"zz ++", {}},
        {"\xC3\xA9"
         "ff",
         {0xFF}},  // bytes of multi-byte characters skipped
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::hex_text_to_bytes_lenient(c.text), c.bytes);
    }
}

TEST(Text, Utf8Validation) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // Each rejected text breaks a different rule, so a validator that only counts continuation
    // bytes would still fail here: C0 AF has the right shape but encodes a character that fits in
    // one byte.
    const Case kCases[] = {
        {"plain", true},
        {"", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x93\xA1", true},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC3", false},              // truncated
        {"\x80", false},              // lone continuation
        {"\xFF", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(base::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Text, Utf8CharacterCount) {
    struct Case {
        std::string_view text;
        size_t characters;
    };
    // The count is of bytes that are not continuation bytes, and it needs no valid text. For 61 C3
    // A9 the bytes 61 and C3 count and A9 does not, giving 2.
    const Case kCases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xC3\xA9", 2},          // a two-byte character counts once
        {"\xF0\x9F\x93\xA1-", 2},  // so does a four-byte one
        {"\xC3", 1},               // a truncated lead byte still starts one
        {"\x80\x80"
         "a",
         1},  // stray continuation bytes count nothing
    };
    for (const auto& c : kCases) EXPECT_EQ(base::count_utf8_characters(c.text), c.characters) << c.text;
}

// Pieces of any size are judged as the whole: the validator, fed pieces of 1 to 9 bytes
// and fed the whole text, against a walk of decode_utf8 over the whole text. The texts mix
// long ASCII runs (the eight-byte path) with sequences of every length, valid and not.
TEST(Text, Utf8ValidatorInPieces) {
    // The first piece is 17 ASCII bytes long, enough for two eight-byte steps and one byte over;
    // the others cover sequences of one to four bytes.
    const std::string_view kValid[] = {"abcdefghijklmnopq", "x",           " ", "\xC3\xA9", "\xE2\x80\x83",
                                       "\xF0\x9F\x93\xA1",  "\xEF\xBB\xBF"};
    const std::string_view kInvalid[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3",
                                         "\x80",     "\xFF",         "\xE2\x80",         "\xF0\x9F\x93"};
    // The reference verdict: decode_utf8 returns the length of the sequence at i, or 0 when it is
    // malformed, so the walk either reaches the end exactly or stops at the first bad sequence.
    const auto decoded_whole = [](std::string_view text) {
        for (size_t i = 0; i < text.size();) {
            char32_t cp = 0;
            const size_t len = base::decode_utf8(text, i, cp);
            if (len == 0) return false;
            i += len;
        }
        return true;
    };
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(611);
    int invalid_texts = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Between 0 and 15 pieces, so the empty text occurs as well.
        const size_t parts = rng() % 16;
        for (size_t k = 0; k < parts; ++k)
            text += rng() % 24 == 0 ? kInvalid[rng() % std::size(kInvalid)] : kValid[rng() % std::size(kValid)];
        SCOPED_TRACE(testing::PrintToString(text));
        // The verdict must come from the joined text, not from which pieces were drawn: C3
        // followed by 80 are two invalid pieces that together form one valid character.
        const bool expected = decoded_whole(text);
        invalid_texts += expected ? 0 : 1;
        base::Utf8Validator in_pieces;
        for (size_t at = 0; at < text.size();) {
            // Feeds 1 to 9 bytes, capped at what is left. Cuts land inside multi-byte sequences,
            // so the validator has to carry an unfinished sequence from one feed to the next.
            const size_t len = std::min<size_t>(1 + rng() % 9, text.size() - at);
            in_pieces.feed(std::string_view(text).substr(at, len));
            at += len;
        }
        // Asked only after the last feed, because a sequence that is still open counts as
        // truncated only once the text has ended.
        EXPECT_EQ(in_pieces.valid(), expected);
        EXPECT_EQ(base::is_valid_utf8(text), expected);
    }
    // Guards the generator rather than the validator: if nearly all texts were valid, or nearly
    // all invalid, the comparison would prove little. With one piece in 24 drawn from the invalid
    // set, about a quarter of the texts come out invalid.
    EXPECT_GT(invalid_texts, 400);
    EXPECT_LT(invalid_texts, 3600);
}

TEST(Text, TrimCaseSplit) {
    EXPECT_EQ(base::trim_unicode(" \t\n x y \r"), "x y");
    EXPECT_EQ(base::trim_unicode("\xE3\x80\x80"
                                 "a"
                                 "\xE2\x80\xA8"),
              "a");  // U+3000 and U+2028
    EXPECT_EQ(base::trim_unicode("\xE2\x80\x8B"
                                 "a"),
              "\xE2\x80\x8B"
              "a");                                   // U+200B is not white space
    EXPECT_EQ(base::trim_unicode("a\xC3"), "a\xC3");  // invalid tail is text
    EXPECT_EQ(base::trim_unicode("   "), "");
    // Only ASCII letters change case; the bytes of the umlaut pass through untouched, here and in
    // the upper-case test.
    EXPECT_EQ(base::to_lower_ascii("ÄBc-Z"), "Äbc-z");
    EXPECT_EQ(base::to_upper_ascii("äbC"), "äBC");
    EXPECT_EQ(base::normalize_choice("  Yagi_UDA \n"), "yagi_uda");
    // Three separators give four pieces, the empty ones included, and by the same rule an empty
    // text gives one empty piece.
    EXPECT_EQ(base::split_keep_empty("a,,b,", ','), (std::vector<std::string_view>{"a", "", "b", ""}));
    EXPECT_EQ(base::split_keep_empty("", ','), (std::vector<std::string_view>{""}));
    using Pieces = std::vector<std::string_view>;
    // Here runs of white space count as one separator and the ends yield nothing, so no piece is
    // empty. C2 A0 is the no-break space, which also separates.
    EXPECT_EQ(base::split_unicode_white_space("  GET \t/x\xC2\xA0HTTP/1.1\r\n"), (Pieces{"GET", "/x", "HTTP/1.1"}));
    EXPECT_EQ(base::split_unicode_white_space("a\xC2 b"), (Pieces{"a\xC2", "b"}));  // a broken sequence is text
    EXPECT_EQ(base::split_unicode_white_space(" \xE3\x80\x80 "), Pieces{});
}

TEST(NumberText, DecimalLiteralGrammar) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Bad syntax gives no value, while a well-formed number outside the range of double still
    // gives one: infinity when too large, zero when too small. White space is not trimmed, and the
    // whole text must match.
    const Case kCases[] = {
        {"915", 915.0},
        {"915.0", 915.0},
        {"+5", 5.0},
        {"-45", -45.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"2E-1", 0.2},
        {"1e+2", 100.0},
        {"inf", inf},
        {"-Infinity", -inf},
        {"INF", inf},
        {"1e999", inf},
        {"1e-999", 0.0},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1_0", std::nullopt},
        {"1e", std::nullopt},
        {"e3", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"+-5", std::nullopt},
        {"infin", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--5", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::parse_decimal_literal(c.text), c.value);
    }
    // Out of range: the magnitude decides, not the sign of the exponent.
    const std::string long_ones = "1" + std::string(400, '0');
    // This is 10^-401, so even with e5 it stays far below the smallest double above zero, about
    // 4.9e-324.
    const std::string long_tenths = "0." + std::string(400, '0') + "1";
    EXPECT_EQ(base::parse_decimal_literal(long_ones + "e-1"), inf);  // 10^399
    EXPECT_EQ(base::parse_decimal_literal("-" + long_ones + "e-10"), -inf);
    EXPECT_EQ(base::parse_decimal_literal(long_tenths + "e5"), 0.0);  // 10^-396
    EXPECT_EQ(base::parse_decimal_literal(long_tenths), 0.0);
    // The exponent does not fit a 64-bit integer either, so the parser must cope with its size
    // without wrapping around.
    EXPECT_EQ(base::parse_decimal_literal("0.001e-99999999999999999999999"), 0.0);
    EXPECT_EQ(base::parse_decimal_literal("00.05e99999999999999999999999"), inf);
    // NaN is unequal to itself, so it cannot go in the table, which compares with equality.
    EXPECT_TRUE(std::isnan(*base::parse_decimal_literal("NaN")));
    EXPECT_TRUE(std::isnan(*base::parse_decimal_literal("-nan")));
}

// Limits are tested from both sides: the last value that fits is returned, and the next one is
// refused rather than wrapped or clamped. One leading plus is accepted, but a sign needs digits
// after it.
TEST(NumberText, IntegersOfDeclaredWidth) {
    EXPECT_EQ(base::parse_unsigned<uint8_t>("255"), 255);
    EXPECT_EQ(base::parse_unsigned<uint8_t>("+7"), 7);
    EXPECT_EQ(base::parse_unsigned<uint8_t>("256"), std::nullopt);
    EXPECT_EQ(base::parse_unsigned<uint8_t>("-1"), std::nullopt);
    EXPECT_EQ(base::parse_unsigned<uint8_t>("+"), std::nullopt);
    EXPECT_EQ(base::parse_unsigned<uint32_t>(" 1"), std::nullopt);
    EXPECT_EQ(base::parse_unsigned<uint64_t>("18446744073709551615"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(base::parse_unsigned<uint64_t>("18446744073709551616"), std::nullopt);
    EXPECT_EQ(base::parse_signed<int32_t>("-2147483648"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(base::parse_signed<int32_t>("2147483648"), std::nullopt);
    EXPECT_EQ(base::parse_signed<int64_t>("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(base::parse_signed<int8_t>("-+1"), std::nullopt);
    EXPECT_EQ(base::parse_signed<int8_t>("1.0"), std::nullopt);
}

// A plain cast of NaN or of an out-of-range value is undefined behaviour in C++; here NaN becomes
// 0, values beyond a limit become that limit, and the rest are truncated toward zero.
TEST(NumberText, SaturatingConversion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(base::saturate_cast<int32_t>(nan), 0);
    EXPECT_EQ(base::saturate_cast<int32_t>(-inf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(base::saturate_cast<int32_t>(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(base::saturate_cast<int32_t>(-2.9), -2);
    EXPECT_EQ(base::saturate_cast<uint32_t>(-0.5), 0u);
    // This double is exactly 2^64, one more than the maximum. The maximum itself has no exact
    // double and rounds up to 2^64, so a bounds test written as "greater than max" would let this
    // value through. The next line is the same case at 2^63.
    EXPECT_EQ(base::saturate_cast<uint64_t>(1.8446744073709552e19), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(base::saturate_cast<int64_t>(9.2233720368547758e18), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(base::saturate_cast<int64_t>(-9.2233720368547758e18), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(base::saturate_cast<uint8_t>(255.99f), 255);
}

TEST(NumberText, PrintedForms) {
    // The integer counts units of the last decimal place: -5 with one decimal is -0.5. The sign
    // has to be written separately, as the whole part is 0 and carries none.
    EXPECT_EQ(base::format_fixed(-5, 1), "-0.5");
    EXPECT_EQ(base::format_fixed(5, 1), "0.5");
    EXPECT_EQ(base::format_fixed(-1234, 2), "-12.34");
    EXPECT_EQ(base::format_fixed(7, 3), "0.007");
    // The magnitude of the smallest int64_t does not fit in int64_t, so simply negating the value
    // would overflow.
    EXPECT_EQ(base::format_fixed(std::numeric_limits<int64_t>::min(), 1), "-922337203685477580.8");
    EXPECT_EQ(base::format_fixed(42, 0), "42");
    EXPECT_EQ(base::format_decimals(0.125, 2), "0.12");  // ties to even on the exact value
    // Also an exact tie, between 0.37 and 0.38; the even last digit wins, which here means
    // rounding up.
    EXPECT_EQ(base::format_decimals(0.375, 2), "0.38");
    EXPECT_EQ(base::format_decimals(2.675, 2), "2.67");  // 2.675 is 2.67499999... in binary
    // The minus sign survives even though the digits round to zero.
    EXPECT_EQ(base::format_decimals(-0.001, 2), "-0.00");
    // The shortest form prints only the digits needed to read the same double back: 0.1 stays
    // "0.1", and a whole number gets no decimal point.
    EXPECT_EQ(base::format_shortest(0.5), "0.5");
    EXPECT_EQ(base::format_shortest(0.0), "0");
    EXPECT_EQ(base::format_shortest(915.0), "915");
    EXPECT_EQ(base::format_shortest(0.1), "0.1");
}

}  // namespace helpers_test
}  // namespace
