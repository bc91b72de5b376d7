#include "rf/vna/touchstone_walk.hpp"

#include <algorithm>
#include <cstring>

#include "base/number_text.hpp"
#include "base/text.hpp"

namespace rf {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a byte is to the walk; every byte from 0x80 up belongs to a multi-byte sequence (or
// to none, when it is no valid one) and is looked at with decode_utf8.
enum class ByteClass : uint8_t { Text, Space, LineFeed, Comment, NonAscii };

constexpr std::array<ByteClass, 256> kByteClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (size_t c = 0x09; c <= 0x0D; ++c) classes[c] = ByteClass::Space;
    classes[' '] = ByteClass::Space;
    classes['\n'] = ByteClass::LineFeed;
    classes['!'] = ByteClass::Comment;
    for (size_t c = 0x80; c < 0x100; ++c) classes[c] = ByteClass::NonAscii;
    return classes;
}();

ByteClass class_of(char c) { return kByteClasses[static_cast<uint8_t>(c)]; }

enum class UnitKind : uint8_t { Text, Space, Cut };

struct Unit {
    UnitKind kind = UnitKind::Text;
    size_t size = 1;
};

// The character that a byte from 0x80 up begins at piece[pos], as decode_utf8 finds it over
// the whole text: white space or text, one byte of text where no valid sequence begins, or
// cut by the piece's end when every byte after the lead up to it is a continuation byte
// (the next piece decides; a byte of any other kind already shows there is none).
Unit non_ascii_unit(std::string_view piece, size_t pos) {
    const size_t len = base::utf8_sequence_length(static_cast<uint8_t>(piece[pos]));
    if (len > 1 && pos + len > piece.size()) {
        const bool continued = std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(pos) + 1, piece.end(),
                                           base::is_utf8_continuation_byte);
        return continued ? Unit{UnitKind::Cut, piece.size() - pos} : Unit{};
    }
    if (len > 1) {
        char32_t cp = 0;
        const size_t got = base::decode_utf8(piece, pos, cp);
        if (got != 0) return {base::is_unicode_white_space(cp) ? UnitKind::Space : UnitKind::Text, got};
    }
    return {};
}

enum class OptionEffect : uint8_t { Unit, Format, R };

struct OptionKeyword {
    std::string_view text;  // upper case
    OptionEffect effect;
    int64_t multiplier = 0;
    TouchstoneFormat format = TouchstoneFormat::MA;
};

constexpr OptionKeyword kOptionKeywords[] = {
    {"HZ", OptionEffect::Unit, 1},
    {"KHZ", OptionEffect::Unit, 1'000},
    {"MHZ", OptionEffect::Unit, 1'000'000},
    {"GHZ", OptionEffect::Unit, 1'000'000'000},
    {"DB", OptionEffect::Format, 0, TouchstoneFormat::DB},
    {"MA", OptionEffect::Format, 0, TouchstoneFormat::MA},
    {"RI", OptionEffect::Format, 0, TouchstoneFormat::RI},
    {"R", OptionEffect::R},
};
constexpr size_t kLongestKeyword = 3;

bool equals_upper_ascii(std::string_view token, std::string_view upper) {
    if (token.size() != upper.size()) return false;
    for (size_t k = 0; k < token.size(); ++k) {
        char c = token[k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[k]) return false;
    }
    return true;
}

}  // namespace

bool apply_touchstone_keyword(std::string_view token, TouchstoneSettings& settings) {
    if (token.size() > kLongestKeyword) return false;
    for (const OptionKeyword& keyword : kOptionKeywords) {
        if (!equals_upper_ascii(token, keyword.text)) continue;
        switch (keyword.effect) {
            case OptionEffect::Unit:
                settings.multiplier = keyword.multiplier;
                break;
            case OptionEffect::Format:
                settings.format = keyword.format;
                break;
            case OptionEffect::R:
                break;
        }
        return keyword.effect == OptionEffect::R;
    }
    return false;
}

void apply_touchstone_r_value(std::string_view token, TouchstoneSettings& settings) {
    if (const auto r = base::parse_decimal_milli(token)) settings.r0_ohm_x100 = std::max<int64_t>(*r / 10, 100);
}

void TouchstoneWalker::feed(std::string_view piece) {
    piece_ = piece;
    position_ = 0;
    if (!bom_settled_) {
        // An editor's byte-order mark would hide an option line on the first line; it may
        // come split over pieces.
        while (position_ < piece_.size() && bom_matched_ < kByteOrderMark.size() &&
               piece_[position_] == kByteOrderMark[bom_matched_]) {
            ++bom_matched_;
            ++position_;
        }
        if (bom_matched_ == kByteOrderMark.size()) {
            bom_settled_ = true;
        } else if (position_ < piece_.size()) {
            // No mark: the bytes matched are text, the start of a sequence this piece goes on with.
            bom_settled_ = true;
            std::memcpy(carry_.data(), kByteOrderMark.data(), bom_matched_);
            carry_size_ = bom_matched_;
        }
    }
    resolve_carry(false);
    token_start_ = position_;
}

void TouchstoneWalker::end() {
    ended_ = true;
    if (!bom_settled_) {
        bom_settled_ = true;
        std::memcpy(carry_.data(), kByteOrderMark.data(), bom_matched_);
        carry_size_ = bom_matched_;
    }
    piece_ = {};
    position_ = 0;
    token_start_ = 0;
    resolve_carry(true);
}

// The sequence that a piece's end cut: completed from the new piece (where it is white
// space or text exactly as decode_utf8 over the whole text finds it), or found invalid, or
// still cut short. Only continuation bytes ever join it, so no line feed, comment or option
// mark is ever held back.
void TouchstoneWalker::resolve_carry(bool text_ended) {
    if (carry_size_ == 0) return;
    const size_t need = base::utf8_sequence_length(static_cast<uint8_t>(carry_[0])) - carry_size_;
    const std::string_view rest = piece_.substr(position_);
    size_t take = 0;
    while (take < need && take < rest.size() && base::is_utf8_continuation_byte(rest[take])) ++take;
    if (take < need && take == rest.size() && !text_ended) {
        if (take > 0) std::memcpy(carry_.data() + carry_size_, rest.data(), take);
        carry_size_ += take;
        position_ += take;
        return;
    }
    if (take == need) {
        std::array<char, 4> sequence = carry_;
        std::memcpy(sequence.data() + carry_size_, rest.data(), need);
        const std::string_view bytes(sequence.data(), carry_size_ + need);
        char32_t cp = 0;
        if (base::decode_utf8(bytes, 0, cp) == bytes.size()) {
            carry_size_ = 0;
            position_ += need;
            if (!base::is_unicode_white_space(cp)) take_text(bytes);
            else if (in_token_) end_token({});
            return;
        }
    }
    // No valid sequence: its lead byte is text, and so is each continuation byte after it
    // (none can lead a sequence); the new piece's bytes are read from where they begin.
    const std::string_view bytes(carry_.data(), carry_size_);
    carry_size_ = 0;
    take_text(bytes);
}

void TouchstoneWalker::take_text(std::string_view bytes) {
    if (skip_rest_) return;
    if (!in_token_) begin_token();
    take_token_bytes(bytes);
}

void TouchstoneWalker::begin_token() {
    if (kind_ == LineKind::Blank) {
        kind_ = LineKind::Row;
        row_.count = 0;
    }
    in_token_ = true;
    token_size_ = 0;
}

// Bytes of the token that do not stay in the piece. A token past kTokenBytes is shortened
// to the form that parse_decimal_milli reads exactly as the whole token, whatever follows
// it; such a token is no option keyword (none is longer than three bytes), and neither is
// the short form with anything after it (it begins with a sign, digit, point or "x").
void TouchstoneWalker::take_token_bytes(std::string_view bytes) {
    // The short form must leave room for the next byte, or the walk would make no progress.
    static_assert(kTokenBytes > base::SHORT_DECIMAL_MILLI_BYTES);
    while (!bytes.empty()) {
        if (token_size_ == token_.size()) {
            const base::ShortDecimalMilli shortened = base::shorten_decimal_milli_prefix(
                std::string_view(token_.data(), token_size_));
            std::memcpy(token_.data(), shortened.bytes.data(), shortened.size);
            token_size_ = shortened.size;
        }
        const size_t take = std::min(bytes.size(), token_.size() - token_size_);
        std::memcpy(token_.data() + token_size_, bytes.data(), take);
        token_size_ += take;
        bytes.remove_prefix(take);
    }
}

// The token ends; `in_piece` is its part in the current piece.
void TouchstoneWalker::end_token(std::string_view in_piece) {
    in_token_ = false;
    if (token_size_ == 0) {
        take_token(in_piece);
        return;
    }
    take_token_bytes(in_piece);
    take_token(std::string_view(token_.data(), token_size_));
    token_size_ = 0;
}

void TouchstoneWalker::take_token(std::string_view token) {
    if (kind_ == LineKind::Row) {
        const auto value = base::parse_decimal_milli(token);
        if (value) row_.columns[row_.count++] = *value;
        // Tokens after the ninth, and after one that fails, change nothing.
        if (!value || row_.count == row_.columns.size()) skip_rest_ = true;
        return;
    }
    if (follows_r_) apply_touchstone_r_value(token, settings_);
    follows_r_ = apply_touchstone_keyword(token, settings_);
}

// Whether the line that ends is a data row with three numbers.
bool TouchstoneWalker::end_line() {
    const bool row = kind_ == LineKind::Row && row_.count >= 3;
    kind_ = LineKind::Blank;
    skip_rest_ = false;
    follows_r_ = false;
    return row;
}

const TouchstoneRow* TouchstoneWalker::next_row() {
    const char* data = piece_.data();
    const size_t n = piece_.size();
    size_t pos = position_;
    size_t stop = n;  // where the piece's own bytes end: before a sequence it cuts
    while (pos < n) {
        if (skip_rest_) {
            const void* line_feed = std::memchr(data + pos, '\n', n - pos);
            if (line_feed == nullptr) {
                pos = n;
                break;
            }
            pos = static_cast<size_t>(static_cast<const char*>(line_feed) - data);
        }
        size_t unit = 1;  // bytes of text at pos
        switch (class_of(data[pos])) {
            case ByteClass::Text:
                if (!in_token_ && kind_ == LineKind::Blank && data[pos] == '#') {
                    kind_ = LineKind::Option;
                    ++pos;
                    continue;
                }
                break;
            case ByteClass::Space:
                if (in_token_) end_token(piece_.substr(token_start_, pos - token_start_));
                ++pos;
                while (pos < n && class_of(data[pos]) == ByteClass::Space) ++pos;
                continue;
            case ByteClass::Comment:
                if (in_token_) end_token(piece_.substr(token_start_, pos - token_start_));
                skip_rest_ = true;
                ++pos;
                continue;
            case ByteClass::LineFeed:
                if (in_token_) end_token(piece_.substr(token_start_, pos - token_start_));
                ++pos;
                if (end_line()) {
                    position_ = pos;
                    return &row_;
                }
                continue;
            case ByteClass::NonAscii: {
                const Unit character = non_ascii_unit(piece_, pos);
                if (character.kind == UnitKind::Cut) {
                    carry_size_ = character.size;
                    std::memcpy(carry_.data(), data + pos, carry_size_);
                    stop = pos;
                    pos = n;
                    continue;
                }
                if (character.kind == UnitKind::Space) {
                    if (in_token_) end_token(piece_.substr(token_start_, pos - token_start_));
                    pos += character.size;
                    continue;
                }
                unit = character.size;
                break;
            }
        }
        // Text: a token begins or goes on; the ASCII text after it goes with it at once.
        if (!in_token_) {
            begin_token();
            token_start_ = pos;
        }
        pos += unit;
        while (pos < n && class_of(data[pos]) == ByteClass::Text) ++pos;
    }
    if (in_token_) take_token_bytes(piece_.substr(token_start_, stop - token_start_));
    position_ = n;
    token_start_ = n;
    if (ended_ && !last_line_done_) {
        last_line_done_ = true;
        if (in_token_) end_token({});
        if (end_line()) return &row_;
    }
    return nullptr;
}

}  // namespace rf
