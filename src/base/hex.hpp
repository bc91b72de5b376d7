// Hexadecimal text helpers shared by digests, frame dumps and the dissector.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace base {

// Two lowercase hex digits per byte, high nibble first.
std::string hex_encode_lower(std::span<const uint8_t> bytes);

// Every hex digit of the text is a nibble, every other byte is skipped; nibbles pair
// up high-first and an odd last nibble is dropped. The dissector reads hex text with it too.
std::vector<uint8_t> hex_text_to_bytes_lenient(std::string_view text);

// Strict hex: an odd number of characters (a multi-byte character counts once) is "hex
// input must have an even length", any character other than 0-9, a-f, A-F is "invalid
// hex character". Gives the number of bytes the text holds.
[[nodiscard]] Expected<size_t> hex_check_strict(std::string_view text);
// The strict bytes of the text into out, which the text must fill exactly (the caller's
// choice of owner, a wiped buffer for secrets); gives the number of bytes written.
[[nodiscard]] Expected<size_t> hex_decode_strict_into(std::string_view text, std::span<uint8_t> out);

// Value of one hex digit, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace base
