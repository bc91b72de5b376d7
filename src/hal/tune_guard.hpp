// The guard in front of every hardware tune a device link sends: the protected band, and
// the width of the link's frequency field. The rtl_tcp client and command and the SCPI
// sweep all ask it before anything goes out; each words a refusal its own way.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "base/expected.hpp"

namespace hal {

// Why a tune may not go ahead.
enum class TuneRefusal : uint8_t {
    ProtectedBand,  // inside 824-894 MHz, both ends included
    BeyondField,    // more than the link's frequency field carries
};

// The protected band first, then a frequency above `field_max_hz`, the largest the link's
// frequency field carries: such a field would take only the low bits, which may well
// lie inside the band. Nothing when the tune may go ahead.
std::optional<TuneRefusal> tune_refusal(uint64_t frequency_hz,
                                        uint64_t field_max_hz = std::numeric_limits<uint64_t>::max());

// The refusal of a hardware tune inside the protected band ("E0406: ...").
base::Error hardware_tune_refusal(uint64_t frequency_hz);

}  // namespace hal
