/*
 * Converts a raw shunt accumulator reading to microjoules and packs an energy record into a
 * 32-byte header that ends in its own checksum; the socket helper is independent of both.
 */
#include "hal/ledger.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "base/byte_order.hpp"
#include "base/crc.hpp"

namespace hal {

LedgerEnergyRecord ledger_record_from_energy(uint32_t current_lsb, uint64_t raw) {
    const uint64_t raw40 = raw & ((uint64_t{1} << 40) - 1);
    const uint64_t e = raw40 * 512;  // at most 2^49
    uint64_t p = 0;
    // With current_lsb 20, raw 1000 gives 10240000 here and 1024 µJ below; multipliers above 32768
    // can overflow.
    if (__builtin_mul_overflow(e, uint64_t{current_lsb}, &p)) p = std::numeric_limits<uint64_t>::max();
    LedgerEnergyRecord record;
    record.energy_uj = std::max<uint64_t>(p / 10000, 1);
    return record;
}

LedgerHeader ledger_header_build(const LedgerEnergyRecord& record) {
    LedgerHeader h{};
    std::copy(LEDGER_MAGIC.begin(), LEDGER_MAGIC.end(), h.begin());
    h[4] = LEDGER_VERSION;
    // Bytes 5 to 7 hold flags a, c, b, not declaration order.
    h[5] = record.flag_a;
    h[6] = record.flag_c;
    h[7] = record.flag_b;
    base::store_le64(h, 8, record.tag);
    base::store_le32(h, 16, record.value_a);
    base::store_le32(h, 20, record.value_b);
    base::store_le32(h, 24,
                     static_cast<uint32_t>(std::min<uint64_t>(record.energy_uj, std::numeric_limits<uint32_t>::max())));
    // Comes last because it covers every byte stored above.
    base::store_le32(h, 28, base::crc32_iso_hdlc(std::span<const uint8_t>(h.data(), 28)));
    return h;
}

base::Expected<net::UdpSocket> hal_udp_bind_loopback() { return net::bind_udp_loopback(); }

}  // namespace hal
