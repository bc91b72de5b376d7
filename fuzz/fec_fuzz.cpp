// libFuzzer target: arbitrary (often malformed) row lists through the GF(256) solver.
// A solution must have k * L bytes and satisfy every one of the first k equations.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rf/phy/fec.hpp"
#include "rf/phy/gf256.hpp"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t next() { return pos < size ? data[pos++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const size_t k = in.next() % 9;
    const size_t len = in.next() % 17;
    const size_t rows = in.next() % 12;
    rf::ByteRows coef(rows);
    rf::ByteRows payload(in.next() % 12);
    for (auto& row : coef) {
        row.resize(in.next() % 10);
        for (auto& b : row) b = in.next();
    }
    for (auto& row : payload) {
        row.resize(in.next() % 20);
        for (auto& b : row) b = in.next();
    }

    const auto solved = rf::gf256_gauss_decode(coef, payload, k, len);
    if (!solved) return 0;
    if (solved->size() != k * len) __builtin_trap();
    for (size_t r = 0; r < k; ++r) {
        for (size_t i = 0; i < len; ++i) {
            uint8_t sum = 0;
            for (size_t c = 0; c < k; ++c) sum ^= rf::gf256_mul(coef[r][c], (*solved)[c * len + i]);
            if (sum != payload[r][i]) __builtin_trap();
        }
    }
    return 0;
}
