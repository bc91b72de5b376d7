#include <gtest/gtest.h>

#include "rf/phy/gf256.hpp"

namespace {
namespace gf256_test {

TEST(Gf256, Gf256Inverse) {
    struct Case {
        uint8_t a, inv;
    };
    constexpr Case kCases[] = {{0, 0}, {1, 1}, {2, 0x8D}, {3, 0xF6}, {0x53, 0xCA}, {0xFF, 0x1C}};
    for (const auto& c : kCases) EXPECT_EQ(rf::gf256_inv(c.a), c.inv) << int(c.a);
}

TEST(Gf256, Gf256Multiply) {
    struct Case {
        uint8_t a, b, product;
    };
    constexpr Case kCases[] = {
        {0x57, 0x83, 0xC1}, {0x57, 0x13, 0xFE},
        {0x53, 0xCA, 0x01}, {0x80, 0x02, 0x1B},  // the shift out of the top bit reduces with 0x1B
        {0x00, 0xFF, 0x00}, {0xFF, 0x01, 0xFF},
    };
    for (const auto& c : kCases) EXPECT_EQ(rf::gf256_mul(c.a, c.b), c.product) << int(c.a) << "*" << int(c.b);
    // The field laws over every pair: commutative, and every non-zero byte times its inverse is 1.
    for (int a = 0; a < 256; ++a) {
        const auto x = static_cast<uint8_t>(a);
        if (a != 0) {
            EXPECT_EQ(rf::gf256_mul(x, rf::gf256_inv(x)), 1) << a;
        }
        for (int b = 0; b < 256; ++b) {
            const auto y = static_cast<uint8_t>(b);
            if (rf::gf256_mul(x, y) != rf::gf256_mul(y, x)) ADD_FAILURE() << a << "*" << b;
        }
    }
}

}  // namespace gf256_test
}  // namespace
