// Forward-error-correction kernels of the coding loop-backs: the 128-bit polar transform
// and the GF(256) erasure solver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rf {

using ByteRows = std::vector<std::vector<uint8_t>>;

// A 128-bit polar code word, one byte per bit (0 or 1), index 0 first. The fixed size
// makes any other length unrepresentable.
using PolarWord = std::array<uint8_t, 128>;

// Kronecker power of the kernel (1 0 / 1 1), natural index order, no bit reversal:
// spans 1, 2, ..., 64, each x[b + i] ^= x[b + i + span]. Its own inverse.
PolarWord polar_transform_128(const PolarWord& word);

// Gauss-Jordan elimination over GF(256) (0x11B). Row r of `coefficient_rows` holds the
// coefficients of the k unknown source blocks in received packet r, row r of
// `payload_rows` that packet's L payload bytes. Only the first k rows of each take part.
// Returns the k solved blocks concatenated in source order (k * L bytes), or nothing when
// the system is singular, when fewer than k rows are given, or when one of the first k
// rows is malformed (fewer than k coefficients, or a payload whose length is not L).
std::optional<std::vector<uint8_t>> gf256_gauss_decode(ByteRows coefficient_rows, ByteRows payload_rows, size_t k,
                                                       size_t payload_len);

}  // namespace rf
