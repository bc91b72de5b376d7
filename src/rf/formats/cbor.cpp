/*
 * Appends CBOR items to a caller's byte vector; byte strings and endpoint identifiers both rely on
 * the shared head writer.
 */
#include "rf/formats/cbor.hpp"

#include "base/byte_order.hpp"

namespace rf {

bool write_cbor_head(std::vector<uint8_t>& buffer, CborMajor major, uint64_t argument) {
    const auto type = static_cast<uint8_t>(major);
    if (type > 7) return false;
    const uint8_t top = static_cast<uint8_t>(type << 5);
    if (argument <= 23) {
        buffer.push_back(static_cast<uint8_t>(top | argument));
        return true;
    }
    // The widest size is the default and the first narrower one that fits replaces it: 44 is above
    // 23 but fits one byte, so an unsigned 44 becomes 0x18 0x2C.
    int bytes = 8;
    uint8_t info = 27;
    if (argument <= 0xFF) {
        bytes = 1;
        info = 24;
    } else if (argument <= 0xFFFF) {
        bytes = 2;
        info = 25;
    } else if (argument <= 0xFFFF'FFFF) {
        bytes = 4;
        info = 26;
    }
    buffer.push_back(static_cast<uint8_t>(top | info));
    base::append_be(buffer, argument, static_cast<size_t>(bytes));
    return true;
}

void write_cbor_bytes(std::vector<uint8_t>& buffer, std::span<const uint8_t> data) {
    write_cbor_head(buffer, CborMajor::Bytes, data.size());
    buffer.insert(buffer.end(), data.begin(), data.end());
}

void write_cbor_ipn_eid(std::vector<uint8_t>& buffer, uint64_t node) {
    // [scheme 2 (ipn), [node, service 1]]
    buffer.insert(buffer.end(), {0x82, 0x02, 0x82});
    // A node number above 23 takes more than one byte, so the identifier's length varies.
    write_cbor_head(buffer, CborMajor::Unsigned, node);
    buffer.push_back(0x01);
}

}  // namespace rf
