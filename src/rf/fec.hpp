// Forward-error-correction kernels: the GF(256) erasure solver of the coding loop-backs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rf {

using ByteRows = std::vector<std::vector<uint8_t>>;

// Gauss-Jordan elimination over GF(256) (0x11B). Row r of `coefficient_rows` holds the
// coefficients of the k unknown source blocks in received packet r, row r of
// `payload_rows` that packet's L payload bytes. Only the first k rows of each take part.
// Returns the k solved blocks concatenated in source order (k * L bytes), or nothing when
// the system is singular, when fewer than k rows are given, or when one of the first k
// rows is malformed (fewer than k coefficients, or a payload whose length is not L).
std::optional<std::vector<uint8_t>> gf256_gauss_decode(ByteRows coefficient_rows, ByteRows payload_rows,
                                                       size_t k, size_t payload_len);

}  // namespace rf
