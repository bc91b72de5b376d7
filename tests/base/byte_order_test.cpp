/*
 * Checks reading and writing integers of fixed byte order at an offset into a byte buffer, and
 * appending them to a growing one. Expected values are spelled out as literals, so the helpers are
 * not judged against each other, except for the 64-bit appends, which are read back through the
 * loads. Access past the end is part of the contract: missing bytes load as 0 and stores drop what
 * does not fit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/byte_order.hpp"

namespace {
namespace byte_order_test {

// All eight bytes differ, so a swapped, skipped or repeated byte changes the loaded value.
constexpr std::array<uint8_t, 8> kBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

TEST(ByteOrder, Loads) {
    struct Case {
        size_t at, width;
        uint64_t le, be;
    };
    // Missing bytes keep their place in the number: at 6 with width 4 only CD EF exist, so the
    // zeros are the high half in little-endian and the low half in big-endian.
    constexpr Case kCases[] = {
        {0, 2, 0x2301, 0x0123},
        {1, 3, 0x674523, 0x234567},
        {0, 4, 0x67452301, 0x01234567},
        {0, 8, 0xEFCDAB8967452301ULL, 0x0123456789ABCDEFULL},
        {6, 4, 0x0000EFCD, 0xCDEF0000},  // the two bytes past the end read as 0
        {8, 2, 0, 0},                    // wholly past the end
        {SIZE_MAX, 4, 0, 0},             // an offset whose sum would wrap reads nothing
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.at << "+" << c.width);
        EXPECT_EQ(base::load_le(kBytes, c.at, c.width), c.le);
        EXPECT_EQ(base::load_be(kBytes, c.at, c.width), c.be);
    }
    EXPECT_EQ(base::load_le16(kBytes, 2), 0x6745);
    EXPECT_EQ(base::load_be24(kBytes, 5), 0xABCDEFu);
    EXPECT_EQ(base::load_le32(kBytes, 4), 0xEFCDAB89u);
    EXPECT_EQ(base::load_be32(kBytes, 4), 0x89ABCDEFu);
    EXPECT_EQ(base::load_le64(kBytes, 0), 0xEFCDAB8967452301ULL);
    EXPECT_EQ(base::load_be64(kBytes, 0), 0x0123456789ABCDEFULL);
}

TEST(ByteOrder, StoresAndAppends) {
    std::array<uint8_t, 6> b{};
    base::store_be32(b, 0, 0x01234567);
    base::store_le16(b, 4, 0xABCD);
    EXPECT_EQ(b, (std::array<uint8_t, 6>{0x01, 0x23, 0x45, 0x67, 0xCD, 0xAB}));
    // Little-endian order is 44 33 22 11; offsets 4 and 5 take 44 33, and 22 11 would fall at 6
    // and 7.
    base::store_le32(b, 4, 0x11223344);  // only the two bytes inside are written
    base::store_be64(b, SIZE_MAX, 0);    // nothing inside: nothing written
    EXPECT_EQ(b, (std::array<uint8_t, 6>{0x01, 0x23, 0x45, 0x67, 0x44, 0x33}));

    std::vector<uint8_t> out;
    base::append_le16(out, 0x0102);
    base::append_be16(out, 0x0304);
    base::append_le32(out, 0x05060708);
    base::append_be32(out, 0x090A0B0C);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x02, 0x01, 0x03, 0x04, 0x08, 0x07, 0x06, 0x05, 0x09, 0x0A, 0x0B, 0x0C}));
    out.clear();
    base::append_le64(out, 0x0102030405060708ULL);
    base::append_be64(out, 0x0102030405060708ULL);
    // The little-endian word fills bytes 0 to 7, so the big-endian one starts at 8.
    EXPECT_EQ(base::load_le64(out, 0), 0x0102030405060708ULL);
    EXPECT_EQ(base::load_be64(out, 8), 0x0102030405060708ULL);
}

}  // namespace byte_order_test
}  // namespace
