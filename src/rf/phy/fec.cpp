/*
 * Holds two independent kernels that work on their own copies of the input: an in-place butterfly
 * for the polar code, and an elimination that reduces the coefficient rows to the identity while
 * the payload rows follow along.
 */
#include "rf/phy/fec.hpp"

#include <utility>

#include "rf/phy/gf256.hpp"

namespace rf {

PolarWord polar_transform_128(const PolarWord& word) {
    PolarWord x = word;
    // Within a pass the upper half of each block is only read, so no second buffer is needed. A
    // lone 1 at index 127 spreads to all 128 positions, while one at index 0 stays alone.
    for (size_t span = 1; span < x.size(); span *= 2)
        for (size_t block = 0; block < x.size(); block += 2 * span)
            for (size_t i = 0; i < span; ++i) x[block + i] ^= x[block + i + span];
    return x;
}

std::optional<std::vector<uint8_t>> gf256_gauss_decode(ByteRows coefficient_rows, ByteRows payload_rows, size_t k,
                                                       size_t payload_len) {
    if (coefficient_rows.size() < k || payload_rows.size() < k) return std::nullopt;
    for (size_t r = 0; r < k; ++r)
        if (coefficient_rows[r].size() < k || payload_rows[r].size() != payload_len) return std::nullopt;

    // Before step j, columns 0 to j - 1 are already unit columns, so work on the coefficients can
    // start at column j. With k = 0 the result is an empty vector, not a failure.
    for (size_t j = 0; j < k; ++j) {
        // Field arithmetic is exact, so the first non-zero pivot is as good as a larger one.
        size_t pivot = j;
        while (pivot < k && coefficient_rows[pivot][j] == 0) ++pivot;
        if (pivot == k) return std::nullopt;
        if (pivot != j) {
            std::swap(coefficient_rows[pivot], coefficient_rows[j]);
            std::swap(payload_rows[pivot], payload_rows[j]);
        }

        auto& coef_j = coefficient_rows[j];
        auto& data_j = payload_rows[j];
        const uint8_t scale = gf256_inv(coef_j[j]);
        for (size_t col = j; col < k; ++col) coef_j[col] = gf256_mul(coef_j[col], scale);
        for (auto& byte : data_j) byte = gf256_mul(byte, scale);

        // Rows above j are cleared too, which makes back-substitution unnecessary.
        for (size_t c = 0; c < k; ++c) {
            if (c == j) continue;
            // Copied up front, because the first pass of the column loop sets this very
            // coefficient to 0.
            const uint8_t factor = coefficient_rows[c][j];
            if (factor == 0) continue;
            auto& coef_c = coefficient_rows[c];
            auto& data_c = payload_rows[c];
            for (size_t col = j; col < k; ++col) coef_c[col] ^= gf256_mul(factor, coef_j[col]);
            for (size_t i = 0; i < payload_len; ++i) data_c[i] ^= gf256_mul(factor, data_j[i]);
        }
    }

    std::vector<uint8_t> solved;
    solved.reserve(k * payload_len);
    for (size_t r = 0; r < k; ++r) solved.insert(solved.end(), payload_rows[r].begin(), payload_rows[r].end());
    return solved;
}

}  // namespace rf
