// Bounded readers and result building shared by the second-stage families. Every read
// goes through these or the bounded loads of base/byte_order.hpp: a byte past the end of
// the frame reads as 0 and a span is cut at the end of the frame, so a family function
// is safe for any length, also below the minimum its recognition test guarantees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_order.hpp"
#include "rf/dissect/families.hpp"

namespace rf::dissect {

constexpr uint8_t byte_at(Bytes b, size_t i) { return i < b.size() ? b[i] : uint8_t{0}; }

// Bytes [from, to) of the frame as raw text, cut at the end of the frame (empty when
// from >= to).
std::string_view raw_text(Bytes b, size_t from, size_t to);

// Bytes [from, to) as text when they are valid UTF-8, else the fallback.
std::string_view utf8_or(Bytes b, size_t from, size_t to, std::string_view fallback);

// One byte taken as the character whose code point equals the byte value, in UTF-8
// (0x80 to 0xFF become two-byte sequences).
std::string byte_as_char(uint8_t c);

// A per-byte airtime or energy model: the product wraps modulo 2^32.
constexpr uint32_t per_byte(uint32_t per, Bytes b) { return static_cast<uint32_t>(b.size()) * per; }

// The result of a recognised family: frame_len is the byte count.
DissectedFrame family_result(std::string_view protocol, std::string summary, std::vector<FrameField> fields, Bytes b,
                             uint32_t cost_metric, uint32_t energy_uj, bool crc_ok);

}  // namespace rf::dissect
