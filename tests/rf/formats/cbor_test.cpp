// CBOR heads, byte strings and ipn endpoints.
#include <gtest/gtest.h>

#include <vector>

#include "base/hex.hpp"
#include "rf/formats/cbor.hpp"

namespace {
namespace cbor_test {

// Writes one head into an empty buffer and returns it as hex. A refused major type is recorded as
// a failure, but the caller still gets its text to compare.
std::string head_hex(rf::CborMajor major, uint64_t argument) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(rf::write_cbor_head(out, major, argument));
    return base::hex_encode_lower(out);
}

// Arguments up to 23 sit in the low five bits of the initial byte. The values 24 to 27 there
// announce 1, 2, 4 or 8 argument bytes, high byte first. The rows straddle each change of width:
// 255 still fits one byte as 18ff, and 256 needs two as 190100.
TEST(CborHead, ShortestFormAtEveryBoundary) {
    struct Case {
        uint64_t argument;
        std::string_view hex;
    };
    constexpr Case kCases[] = {
        {0, "00"},
        {23, "17"},    // last value held in the initial byte
        {24, "1818"},  // first one-byte argument
        {255, "18ff"},
        {256, "190100"},  // first two-byte argument
        {65535, "19ffff"},
        {65536, "1a00010000"},  // first four-byte argument
        {4294967295, "1affffffff"},
        {4294967296, "1b0000000100000000"},     // first eight-byte argument
        {1796450000000, "1b000001a244c39c80"},  // the bundle's creation time
        {3600000, "1a0036ee80"},                // the bundle's lifetime
        {UINT64_MAX, "1bffffffffffffffff"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(head_hex(rf::CborMajor::Unsigned, c.argument), c.hex);
    }
}

// The initial byte is the major type times 32 plus the low five bits. Map is type 5, so with a
// two-byte argument it is 160 + 25 = 185 or b9, and 256 follows as 0100.
TEST(CborHead, MajorTypeInTheTopThreeBits) {
    EXPECT_EQ(head_hex(rf::CborMajor::Negative, 0), "20");
    EXPECT_EQ(head_hex(rf::CborMajor::Bytes, 2), "42");
    EXPECT_EQ(head_hex(rf::CborMajor::Text, 24), "7818");
    EXPECT_EQ(head_hex(rf::CborMajor::Array, 9), "89");
    EXPECT_EQ(head_hex(rf::CborMajor::Map, 256), "b90100");
    EXPECT_EQ(head_hex(rf::CborMajor::Tag, 1), "c1");
    EXPECT_EQ(head_hex(rf::CborMajor::Simple, 20), "f4");
}

TEST(CborHead, MajorOutsideTheEightTypesWritesNothing) {
    // 8 * 32 would wrap into major type 0; 12 * 32 into major type 4.
    for (const uint8_t bad : {8, 12, 255}) {
        // The byte already in the buffer shows that a refused head neither appends anything nor
        // clears what was there.
        std::vector<uint8_t> out = {0xAA};
        EXPECT_FALSE(rf::write_cbor_head(out, static_cast<rf::CborMajor>(bad), 5));
        EXPECT_EQ(out, std::vector<uint8_t>{0xAA});
    }
}

TEST(CborBytes, HeadThenData) {
    struct Case {
        size_t length;
        std::string_view head;
    };
    constexpr Case kCases[] = {{64, "5840"}, {2, "42"}, {0, "40"}, {23, "57"}, {24, "5818"}, {300, "59012c"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.length);
        const std::vector<uint8_t> data(c.length, 0x5A);
        std::vector<uint8_t> out = {0x01};  // appends, never rewrites
        rf::write_cbor_bytes(out, data);
        const std::string hex = base::hex_encode_lower(out);
        EXPECT_EQ(hex.substr(0, 2 + c.head.size()), "01" + std::string(c.head));
        // Counts the byte that was there, the head and the data: for 300 bytes 1 + 3 + 300 = 304.
        // The head is given as hex text, two digits to a byte, hence the division.
        EXPECT_EQ(out.size(), 1 + c.head.size() / 2 + c.length);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.end() - static_cast<ptrdiff_t>(c.length)));
    }
}

// An endpoint is an array of the scheme number 2 and an inner array of node and service, with the
// service always 1. Node 44 is above 23 and takes two bytes, 182c, while node 19 fits in one, 13.
TEST(CborIpnEid, NodeAndServiceOne) {
    struct Case {
        uint64_t node;
        std::string_view hex;
    };
    constexpr Case kCases[] = {
        {44, "820282182c01"},
        {19, "8202821301"},
        {0, "8202820001"},
        {70000, "8202821a0001117001"},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> out;
        rf::write_cbor_ipn_eid(out, c.node);
        EXPECT_EQ(base::hex_encode_lower(out), c.hex) << c.node;
    }
}

}  // namespace cbor_test
}  // namespace
