// One function per protocol family, each in its own file. The entry (dissect.cpp)
// decides which family a frame belongs to, in the fixed recognition order, and calls
// the family's function with the whole frame; a family function never fails and reads
// only inside the bytes it is given.
#pragma once

#include <cstdint>
#include <span>

#include "rf/dissect/dissect.hpp"

namespace rf::dissect {

using Bytes = std::span<const uint8_t>;

// The system's own frames (zorvik.cpp).
DissectedFrame dissect_zmfw(Bytes b);
DissectedFrame dissect_compact(Bytes b);

// First stage.
DissectedFrame dissect_ble(Bytes b);
DissectedFrame dissect_ccsds(Bytes b);
DissectedFrame dissect_vrt(Bytes b);
DissectedFrame dissect_aprs(Bytes b);
DissectedFrame dissect_adsb(Bytes b);
DissectedFrame dissect_ieee802154(Bytes b);
DissectedFrame dissect_lorawan(Bytes b);

// Second stage.
DissectedFrame dissect_ais(Bytes b);
DissectedFrame dissect_eas_same(Bytes b);
DissectedFrame dissect_acars(Bytes b);
DissectedFrame dissect_uat(Bytes b);
DissectedFrame dissect_p25(Bytes b);
DissectedFrame dissect_dmr(Bytes b);
DissectedFrame dissect_pocsag(Bytes b);
DissectedFrame dissect_wmbus(Bytes b);
DissectedFrame dissect_remote_id(Bytes b);
DissectedFrame dissect_rds(Bytes b);
DissectedFrame dissect_janus(Bytes b);

}  // namespace rf::dissect
