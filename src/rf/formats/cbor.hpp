// Byte-exact CBOR writers: heads, byte strings and ipn endpoint identifiers of the
// custody bundle.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rf {

// The eight CBOR major types; the value is what goes into the top three bits of a head.
enum class CborMajor : uint8_t {
    Unsigned = 0,
    Negative = 1,
    Bytes = 2,
    Text = 3,
    Array = 4,
    Map = 5,
    Tag = 6,
    Simple = 7,
};

// Appends the head in its shortest form: the argument itself below 24, else 1, 2, 4 or 8
// big-endian argument bytes. A major value outside 0..7 (only reachable through a cast)
// appends nothing and gives false, so it can never turn into another major type.
bool write_cbor_head(std::vector<uint8_t>& buffer, CborMajor major, uint64_t argument);

// A definite-length byte string: its head, then the bytes.
void write_cbor_bytes(std::vector<uint8_t>& buffer, std::span<const uint8_t> data);

// The ipn endpoint identifier of service 1 on a node: [2, [node, 1]].
void write_cbor_ipn_eid(std::vector<uint8_t>& buffer, uint64_t node);

}  // namespace rf
