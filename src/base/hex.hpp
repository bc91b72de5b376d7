// Hexadecimal text helpers shared by digests, frame dumps and the dissector.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Two lowercase hex digits per byte, high nibble first.
std::string hex_encode_lower(std::span<const uint8_t> bytes);

// Every hex digit of the text is a nibble, every other byte is skipped; nibbles pair
// up high-first and an odd last nibble is dropped. The dissector's hex reading is
// the same function.
std::vector<uint8_t> hex_text_to_bytes_lenient(std::string_view text);
inline std::vector<uint8_t> hex_digits_to_bytes(std::string_view text) { return hex_text_to_bytes_lenient(text); }

// Value of one hex digit, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace base
