/*
 * Turns bytes into hex text and back. The lenient reader skips whatever is no digit, while the
 * strict decoder runs the strict check first and writes only once digits and length both pass.
 */
#include "base/hex.hpp"

#include "base/text.hpp"

namespace base {

std::string hex_encode_lower(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::vector<uint8_t> hex_text_to_bytes_lenient(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    int high = -1;
    for (char c : text) {
        const int nibble = hex_digit_value(c);
        // A skipped character leaves a waiting high nibble in place, so "4 1" still gives 0x41.
        if (nibble < 0) continue;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<uint8_t>((high << 4) | nibble));
            high = -1;
        }
    }
    return out;
}

Expected<size_t> hex_check_strict(std::string_view text) {
    // Counted in characters, so a lone two-byte character fails here as odd, before the digit
    // check.
    if (count_utf8_characters(text) % 2 != 0) return Expected<size_t>::failure("hex input must have an even length");
    for (const char c : text)
        if (hex_digit_value(c) < 0) return Expected<size_t>::failure("invalid hex character");
    // Only one-byte digits are left by now, so halving the byte count is exact.
    return text.size() / 2;
}

Expected<size_t> hex_decode_strict_into(std::string_view text, std::span<uint8_t> out) {
    const Expected<size_t> length = hex_check_strict(text);
    if (!length) return length;
    if (*length != out.size()) return Expected<size_t>::failure("hex input does not match the expected length");
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(hex_digit_value(text[2 * i]) << 4 | hex_digit_value(text[2 * i + 1]));
    return out.size();
}

}  // namespace base
