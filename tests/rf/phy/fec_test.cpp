/*
 * Checks two coding primitives: a linear solver over GF(256) and a 128-bit polar transform. The
 * solver takes coefficient rows and payload rows and gives back the unknown blocks as one flat
 * byte vector, or no value when the system cannot be solved. Its tests start from known blocks or
 * simple rows, so the expected answer is fixed before the call. The transform is first fed words
 * whose spread can be written down by hand, then applied twice to a mixed word. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "rf/phy/fec.hpp"
#include "rf/phy/gf256.hpp"

namespace {
namespace fec_test {

using Bytes = std::vector<uint8_t>;

TEST(Gf256GaussDecode, IdentityPassesRowsThrough) {
    const rf::ByteRows coef = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const rf::ByteRows data = {{0x10, 0x11}, {0x20, 0x21}, {0x30, 0x31}};
    const auto solved = rf::gf256_gauss_decode(coef, data, 3, 2);
    ASSERT_TRUE(solved.has_value());
    // The solution is laid out block after block: bytes 0 and 1 are unknown 0, bytes 2 and 3 are
    // unknown 1.
    EXPECT_EQ(*solved, (Bytes{0x10, 0x11, 0x20, 0x21, 0x30, 0x31}));
}

TEST(Gf256GaussDecode, ZeroDiagonalIsFixedByTheSwap) {
    // Row 0 has no entry in column 0; row 1 does: the rows trade places.
    const rf::ByteRows coef = {{0, 1}, {1, 0}};
    // Row 0 says x1 = 0xBB and row 1 says x0 = 0xAA, so the solution comes out in the opposite
    // order to the payloads.
    const rf::ByteRows data = {{0xBB}, {0xAA}};
    EXPECT_EQ(rf::gf256_gauss_decode(coef, data, 2, 1), (Bytes{0xAA, 0xBB}));
}

TEST(Gf256GaussDecode, SolvesAMixedSystem) {
    // Blocks x0 = 0x57, x1 = 0x13 seen as x0 + x1 and 2*x0 + 3*x1.
    const uint8_t x0 = 0x57, x1 = 0x13;
    const rf::ByteRows coef = {{1, 1}, {2, 3}};
    // The payloads are 0x44 and 0x9B. Adding 2 times row 0 to row 1 leaves 0x9B ^ 0x88 = 0x13,
    // which is x1, and 0x44 ^ 0x13 gives x0 = 0x57.
    const rf::ByteRows data = {{static_cast<uint8_t>(x0 ^ x1)},
                               {static_cast<uint8_t>(rf::gf256_mul(2, x0) ^ rf::gf256_mul(3, x1))}};
    EXPECT_EQ(rf::gf256_gauss_decode(coef, data, 2, 1), (Bytes{x0, x1}));
}

TEST(Gf256GaussDecode, CauchyErasureRoundTrip) {
    // Four 12-byte blocks, seven Cauchy-coded packets, every choice of four packets decodes.
    constexpr size_t k = 4, len = 12;
    Bytes source(k * len);
    for (size_t j = 0; j < source.size(); ++j) source[j] = static_cast<uint8_t>(84 + 37 * j);
    // The two operands come from disjoint ranges, 16..22 and 1..4, so their XOR is never 0 and the
    // inverse exists. That disjointness also makes every square submatrix invertible, which is why
    // any four packets are enough.
    const auto coefficient = [](size_t p, size_t b) { return rf::gf256_inv(static_cast<uint8_t>((p + 16) ^ (b + 1))); };
    for (unsigned mask = 0; mask < 128; ++mask) {
        // Of the 128 masks, the 35 with four bits set remain, one for each choice of 4 packets out
        // of 7.
        if (__builtin_popcount(mask) != 4) continue;
        rf::ByteRows coef, data;
        for (size_t p = 0; p < 7; ++p) {
            if (!(mask & (1u << p))) continue;
            Bytes row(k), payload(len, 0);
            for (size_t b = 0; b < k; ++b) {
                row[b] = coefficient(p, b);
                for (size_t i = 0; i < len; ++i) payload[i] ^= rf::gf256_mul(row[b], source[b * len + i]);
            }
            coef.push_back(row);
            data.push_back(payload);
        }
        SCOPED_TRACE(mask);
        EXPECT_EQ(rf::gf256_gauss_decode(coef, data, k, len), source);
    }
}

// k and len are stored apart from the rows so that a case can make them disagree with the real row
// sizes.
struct RefusalCase {
    const char* what;
    rf::ByteRows coef;
    rf::ByteRows data;
    size_t k, len;
};

TEST(Gf256GaussDecode, SingularOrMalformedGivesNothing) {
    const RefusalCase kCases[] = {
        {"two equal rows", {{1, 2}, {1, 2}}, {{5}, {6}}, 2, 1},
        {"a zero column", {{0, 1}, {0, 2}}, {{5}, {6}}, 2, 1},
        {"fewer coefficient rows than k", {{1, 0}}, {{5}, {6}}, 2, 1},
        {"fewer payload rows than k", {{1, 0}, {0, 1}}, {{5}}, 2, 1},
        {"no rows at all", {}, {}, 3, 4},
        {"a coefficient row shorter than k", {{1, 0}, {0}}, {{5}, {6}}, 2, 1},
        {"a payload row shorter than L", {{1, 0}, {0, 1}}, {{5, 7}, {6}}, 2, 2},
        {"a payload row longer than L", {{1, 0}, {0, 1}}, {{5}, {6, 7}}, 2, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rf::gf256_gauss_decode(c.coef, c.data, c.k, c.len), std::nullopt);
    }
}

TEST(Gf256GaussDecode, ExtraRowsAndColumnsAreIgnored) {
    // A third row (even malformed) and a longer coefficient row take no part.
    const rf::ByteRows coef = {{0, 1, 9}, {1, 0}, {7}};
    const rf::ByteRows data = {{0x22}, {0x11}, {0x33, 0x44}};
    // The 9 lies in column 2, beyond k = 2, so it is not read. Payload rows are stricter: one
    // longer than len is refused in the test above.
    EXPECT_EQ(rf::gf256_gauss_decode(coef, data, 2, 1), (Bytes{0x11, 0x22}));
    // No unknowns: an empty solution.
    EXPECT_EQ(rf::gf256_gauss_decode({}, {}, 0, 5), Bytes{});
}

}  // namespace fec_test
}  // namespace

namespace {
namespace fec_test {

rf::PolarWord polar_word_with(std::initializer_list<size_t> ones) {
    rf::PolarWord w{};
    for (size_t i : ones) w[i] = 1;
    return w;
}

TEST(PolarTransform, KnownWords) {
    struct Case {
        const char* name;
        rf::PolarWord in;
        rf::PolarWord out;
    };
    rf::PolarWord all_ones;
    all_ones.fill(1);
    rf::PolarWord even_ones{};  // index 126 alone reaches every index whose bit 0 is clear
    for (size_t i = 0; i < 128; i += 2) even_ones[i] = 1;
    // An input bit at index i reaches each output index whose set bits are all among those of i: 1
    // reaches 0 and 1, while 127 reaches all 128.
    const Case kCases[] = {
        {"all zero stays zero", rf::PolarWord{}, rf::PolarWord{}},
        {"index 127 alone gives all ones", polar_word_with({127}), all_ones},
        {"index 0 alone stays alone", polar_word_with({0}), polar_word_with({0})},
        {"index 1 reaches 0 and 1", polar_word_with({1}), polar_word_with({0, 1})},
        {"index 126 reaches the even indices", polar_word_with({126}), even_ones},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rf::polar_transform_128(c.in), c.out);
    }
}

TEST(PolarTransform, IsItsOwnInverse) {
    rf::PolarWord w{};
    uint32_t r = 12345;
    for (auto& bit : w) {
        // A fixed generator keeps the word the same on every run; bit 16 is used because the low
        // bits of such a generator repeat after short periods.
        r = r * 1103515245u + 12345u;
        bit = (r >> 16) & 1;
    }
    EXPECT_EQ(rf::polar_transform_128(rf::polar_transform_128(w)), w);
    // Without this check a transform that returned its input unchanged would pass the line above.
    EXPECT_NE(rf::polar_transform_128(w), w);
}

}  // namespace fec_test
}  // namespace
