// POCSAG batch: sync codeword, the first address codeword, then one message word.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

DissectedFrame dissect_pocsag(Bytes b) {
    // Bits 30 to 13 are the address and bits 12 to 11 the function; the mask drops bit 31, and the
    // low 11 bits are not used. For 0x12345600 this gives capcode 37282 and function 2.
    const uint32_t word = base::load_be32(b, 4);
    const uint32_t capcode = (word >> 13) & 0x3FFFF;
    const uint32_t function = (word >> 11) & 3;

    std::vector<FrameField> fields{
        {"32-bit Sync Codeword", "0..4", "0x7CD215D8"},
        {"Address RIC / Func", "4..8", fmt::format("RIC {} · Func {}", capcode, function)},
        {"Message Word", "8..12", fmt::format("0x{:08X}", base::load_be32(b, 8))},
    };
    // Airtime scales with the whole frame length, including bytes after the message word.
    return family_result("ITU-R M.584 POCSAG Paging Batch",
                         fmt::format("POCSAG Batch · RIC Capcode {} · Function #{}", capcode, function),
                         std::move(fields), b, per_byte(6667, b), 44, true);
}

}  // namespace rf::dissect
