// Text helpers: UTF-8 validation, Unicode white-space trimming, ASCII case mapping, splitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The length of the UTF-8 sequence that a byte leads, by its bit pattern alone: 1 for
// ASCII, 2 to 4 for a lead byte, 0 for a byte that cannot lead one (a continuation byte,
// 0xF8 and above). Whether the sequence is valid takes decode_utf8.
constexpr size_t utf8_sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Whether the byte continues a multi-byte UTF-8 sequence (10xxxxxx).
constexpr bool is_utf8_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Decodes one strict UTF-8 sequence at text[i] (i < text.size()) into `out`; returns
// its length in bytes, or 0 when the bytes there do not form a valid sequence.
size_t decode_utf8(std::string_view text, size_t i, char32_t& out);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Characters, not bytes: the bytes that are no continuation byte, so a multi-byte
// character counts once. Text need not be valid: a stray continuation byte counts nothing.
size_t count_utf8_characters(std::string_view text);

// Strict UTF-8 judged over bytes that arrive in pieces of any size, as they arrive: after
// the last piece, valid() says what is_valid_utf8 says of all of them at once. Holds at
// most the three bytes of a sequence that the next piece completes.
class Utf8Validator {
public:
    void feed(std::string_view piece);
    [[nodiscard]] bool valid() const { return valid_ && pending_size_ == 0; }

private:
    bool valid_ = true;
    char pending_[4] = {};
    size_t pending_size_ = 0;
};

// True for the code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes leading and trailing Unicode white space from UTF-8 text. Bytes that do not
// form a valid sequence count as text, never as space.
std::string_view trim_unicode(std::string_view text);

// ASCII letters only; every other byte is kept as it is.
std::string to_lower_ascii(std::string_view text);
std::string to_upper_ascii(std::string_view text);

// Trimmed and lower-cased: the form enumerated option values are matched in.
std::string normalize_choice(std::string_view text);

// The pieces of the text between runs of Unicode white space (no empty pieces). Bytes
// that do not form a valid sequence count as text.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// Splits at every separator and keeps empty pieces ("a,,b" gives three pieces, "" gives one).
std::vector<std::string_view> split_keep_empty(std::string_view text, char separator);

// Valid UTF-8 of any bytes: every maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether `part` occurs in `text` (std::string_view::contains arrives only in C++23).
constexpr bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace base
