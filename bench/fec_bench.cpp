/*
 * Times Gaussian elimination over GF(256) on one fixed, solvable system.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rf/phy/fec.hpp"
#include "rf/phy/gf256.hpp"

namespace {

// A 16-block Cauchy system of 64-byte payloads, solved from scratch each round.
void BM_Gf256GaussDecode(benchmark::State& state) {
    constexpr size_t k = 16, len = 64;
    rf::ByteRows coef(k, std::vector<uint8_t>(k));
    rf::ByteRows data(k, std::vector<uint8_t>(len));
    for (size_t r = 0; r < k; ++r) {
        // Row terms run from 32 to 47 and column terms from 0 to 15, so the XOR is never zero and
        // has an inverse. For r = 1, c = 3 it is 33 ^ 3 = 34.
        for (size_t c = 0; c < k; ++c) coef[r][c] = rf::gf256_inv(static_cast<uint8_t>((r + 32) ^ c));
        for (size_t i = 0; i < len; ++i) data[r][i] = static_cast<uint8_t>(r * 31 + i * 7);
    }
    for (auto _ : state) benchmark::DoNotOptimize(rf::gf256_gauss_decode(coef, data, k, len));
}
BENCHMARK(BM_Gf256GaussDecode);

}  // namespace
