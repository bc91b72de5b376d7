/*
 * Strict UTF-8 decoding and the text operations built on it. decode_utf8 judges one sequence;
 * trimming, white-space splitting and the validator advance by the length it returns, and its zero
 * means text to keep for the first two, the end of validity for the third. The validator also
 * carries a cut sequence from one piece to the next. utf8_lossy checks byte ranges itself, since
 * it needs the number of bytes to replace, which a zero does not tell. Trimming and splitting
 * return views into the caller's text, which must outlive them.
 */
#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace base {

size_t decode_utf8(std::string_view text, size_t i, char32_t& out) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    const size_t len = utf8_sequence_length(b0);
    char32_t cp = 0;
    char32_t min = 0;
    if (len == 2) {
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (len == 3) {
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (len == 4) {
        cp = b0 & 0x07;
        min = 0x10000;
    } else return 0;
    // A sequence cut off by the end of the text is invalid here, and this check keeps the loop's
    // reads inside the text.
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if (!is_utf8_continuation_byte(text[i + k])) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 has the shape of a two-byte sequence but decodes
    // to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    out = cp;
    return len;
}

namespace {

// Length of the white-space code point ending at text[end-1], or 0.
size_t trailing_space_len(std::string_view text, size_t end) {
    // Tries starts one to four bytes back until a sequence reaches exactly to the end. For E3 80
    // 80, lengths 1 and 2 start on a continuation byte and fail; length 3 gives U+3000.
    for (size_t len = 1; len <= 4 && len <= end; ++len) {
        char32_t cp = 0;
        if (decode_utf8(text, end - len, cp) == len) return is_unicode_white_space(cp) ? len : 0;
    }
    return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    Utf8Validator validator;
    validator.feed(text);
    return validator.valid();
}

void Utf8Validator::feed(std::string_view piece) {
    if (!valid_) return;
    size_t i = 0;
    if (pending_size_ > 0) {
        // The sequence that the last piece began: completed from this one, or still short.
        const size_t need = utf8_sequence_length(static_cast<uint8_t>(pending_[0])) - pending_size_;
        const size_t take = std::min(need, piece.size());
        if (take > 0) std::memcpy(pending_ + pending_size_, piece.data(), take);  // an empty piece may have no data
        pending_size_ += take;
        // Still incomplete, so not judged yet; the pending size keeps valid() false meanwhile.
        // With E2 held, need is 2, and a one-byte piece ends here.
        if (take < need) return;
        char32_t cp = 0;
        if (decode_utf8(std::string_view(pending_, pending_size_), 0, cp) == 0) {
            valid_ = false;
            return;
        }
        pending_size_ = 0;
        // The bytes that completed the held sequence are already judged, so the scan starts after
        // them.
        i = take;
    }
    const size_t n = piece.size();
    while (i < n) {
        // Text is mostly ASCII: eight bytes at a time while no byte has its high bit set.
        while (i + 8 <= n) {
            uint64_t word = 0;
            std::memcpy(&word, piece.data() + i, 8);
            // The mask tests the high bit of all eight bytes at once, so byte order does not
            // matter. After a miss, the code below takes one character and the fast loop is tried
            // again.
            if ((word & 0x8080808080808080u) != 0) break;
            i += 8;
        }
        if (i == n) break;
        const auto lead = static_cast<uint8_t>(piece[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const size_t len = utf8_sequence_length(lead);
        // A byte that cannot lead a sequence has length 0 and goes on to decode_utf8, which
        // refuses it. What is held back is shorter than its sequence, so at most three bytes.
        if (len != 0 && i + len > n) {
            // Cut by the piece's end: judged once the next piece completes it.
            pending_size_ = n - i;
            std::memcpy(pending_, piece.data() + i, pending_size_);
            return;
        }
        char32_t cp = 0;
        const size_t got = decode_utf8(piece, i, cp);
        if (got == 0) {
            valid_ = false;
            return;
        }
        i += got;
    }
}

size_t count_utf8_characters(std::string_view text) {
    size_t count = 0;
    for (const char c : text)
        if (!is_utf8_continuation_byte(c)) ++count;
    return count;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        const size_t len = decode_utf8(text, begin, cp);
        if (len == 0 || !is_unicode_white_space(cp)) break;
        begin += len;
    }
    // When the text is all white space, begin is already at its end, this loop does not run and
    // the result is empty.
    size_t end = text.size();
    while (end > begin) {
        const size_t len = trailing_space_len(text.substr(0, end), end);
        if (len == 0) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    // The bytes of multi-byte characters lie outside A to Z, so UTF-8 text stays intact.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string normalize_choice(std::string_view text) { return to_lower_ascii(trim_unicode(text)); }

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const size_t len = decode_utf8(text, i, cp);
        if (len == 0 || !is_unicode_white_space(cp)) {
            // An invalid byte is stepped over alone and stays in the current piece.
            i += len == 0 ? 1 : len;
            continue;
        }
        // Nothing lies between two adjacent spaces: in "a  b" the second has i equal to start, so
        // no empty piece is added.
        if (i > start) pieces.push_back(text.substr(start, i - start));
        i += len;
        start = i;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string_view> split_keep_empty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // Runs one step past the last byte, so that the end closes the last piece as a separator
    // would: "a," gives "a" and an empty piece.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<uint8_t>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        // Sequence length and the allowed range of the second byte (RFC 3629 table).
        size_t need = 0;
        uint8_t lo = 0x80;
        uint8_t hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            // The narrowed second-byte ranges refuse overlong forms (after E0 and F0), surrogates
            // (after ED) and values above U+10FFFF (after F4) at that byte already.
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        size_t taken = 1;
        bool valid = need > 0;
        for (size_t k = 0; valid && k < need; ++k) {
            if (i + taken >= bytes.size()) {
                valid = false;
                break;
            }
            const auto b = static_cast<uint8_t>(bytes[i + taken]);
            const bool in_range = k == 0 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
            if (!in_range) {
                valid = false;
                break;
            }
            ++taken;
        }
        if (valid) {
            out.append(bytes.substr(i, taken));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        // A byte that broke a sequence was not counted, so it is looked at afresh: E2 82 41 gives
        // one U+FFFD for the first two bytes, then "A". The count starts at 1, so the loop always
        // moves on.
        i += taken;
    }
    return out;
}

}  // namespace base
