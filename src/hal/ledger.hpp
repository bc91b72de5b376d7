// The shunt energy meter's conversion, the 32-byte energy-ledger header and the loopback
// UDP socket of the VITA-49.2 stream. Ledger frames travel COBS-framed (rf/formats/cobs.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/expected.hpp"
#include "net/net.hpp"

namespace hal {

struct ShuntMeterConfig {
    uint32_t config_word = 10000;  // carried, not used by the conversion
    uint32_t current_lsb = 20;     // multiplier of the energy conversion
};

struct LedgerEnergyRecord {
    uint64_t tag = 58448;
    uint64_t energy_uj = 0;
    uint32_t value_a = 1680;
    uint32_t value_b = 40000;
    uint8_t flag_a = 1;
    uint8_t flag_b = 1;
    uint8_t flag_c = 0;
    bool operator==(const LedgerEnergyRecord&) const = default;
};

// The low 40 bits of the raw accumulator times 512 times `current_lsb` (saturated to 64
// bits), divided by 10000, at least 1 µJ.
LedgerEnergyRecord ledger_record_from_energy(uint32_t current_lsb, uint64_t raw);

inline constexpr size_t LEDGER_HEADER_LEN = 32;
// "ZMLG": the magic whose header bytes and CRC the ledger's reference frame carries.
inline constexpr std::array<uint8_t, 4> LEDGER_MAGIC = {0x5A, 0x4D, 0x4C, 0x47};
inline constexpr uint8_t LEDGER_VERSION = 1;

using LedgerHeader = std::array<uint8_t, LEDGER_HEADER_LEN>;

// Little-endian fields, the energy saturated to 32 bits, CRC-32/ISO-HDLC of bytes 0-27
// at 28-31.
LedgerHeader ledger_header_build(const LedgerEnergyRecord& record);

// A UDP socket bound to 127.0.0.1 with a system-chosen port.
base::Expected<net::UdpSocket> hal_udp_bind_loopback();

}  // namespace hal
