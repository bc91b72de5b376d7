// One walk over a Touchstone text that arrives in pieces of any size: the option state,
// and each data row's leading numbers as its line ends. Nothing is held but the state of
// the line being read, so a text of any length, one enormous line included, costs a few
// hundred bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rf {

// Value format of the rows, as an option line selects it.
enum class TouchstoneFormat { DB, MA, RI };

// The option state: unit multiplier (the file's unit in Hz), value format and reference
// resistance. Option lines change it for the rows that follow.
struct TouchstoneSettings {
    int64_t multiplier = 1'000'000;
    TouchstoneFormat format = TouchstoneFormat::MA;
    int64_t r0_ohm_x100 = 5000;
};

// Applies one token of an option line when it is a unit or format keyword, in any ASCII
// case. Returns whether the token is the keyword R, whose value is the token after it.
bool apply_touchstone_keyword(std::string_view token, TouchstoneSettings& settings);

// Applies the token after an R: a number sets the reference resistance.
void apply_touchstone_r_value(std::string_view token, TouchstoneSettings& settings);

// The leading numbers of one data row (each x1000, as parse_decimal_milli gives them).
struct TouchstoneRow {
    std::array<int64_t, 9> columns{};
    size_t count = 0;  // how many leading tokens parsed, at most nine
};

// Reads lines as the whole-text readers do: split at line feeds, a UTF-8 byte-order mark
// skipped at the very start, comments from "!" dropped, Unicode white space around and
// between tokens, "#" option lines applied to settings(), every other line a data row.
class TouchstoneWalker {
public:
    // The next piece of the text; it must stay valid until next_row() gives null.
    void feed(std::string_view piece);
    // The text has ended: its last line ends with it.
    void end();
    // The next data row whose first three tokens parse (nine of them for a 2-port row), read
    // under settings() as they stand on return; null once the pieces fed so far are used up.
    const TouchstoneRow* next_row();
    const TouchstoneSettings& settings() const { return settings_; }

private:
    enum class LineKind : uint8_t { Blank, Option, Row };
    // A token longer than this is shortened as it arrives (see take_token_bytes).
    static constexpr size_t kTokenBytes = 64;

    void resolve_carry(bool text_ended);
    void take_text(std::string_view bytes);
    void begin_token();
    void take_token_bytes(std::string_view bytes);
    void end_token(std::string_view in_piece);
    void take_token(std::string_view token);
    bool end_line();

    TouchstoneSettings settings_;
    TouchstoneRow row_;
    std::string_view piece_;
    size_t position_ = 0;
    bool ended_ = false;  // end() was called
    bool last_line_done_ = false;
    // The byte-order mark's bytes matched so far at the very start, and whether that
    // question is settled.
    size_t bom_matched_ = 0;
    bool bom_settled_ = false;
    // A UTF-8 sequence cut by a piece's end: its lead byte and the continuation bytes so far.
    std::array<char, 4> carry_{};
    size_t carry_size_ = 0;
    // The line being read.
    LineKind kind_ = LineKind::Blank;
    bool skip_rest_ = false;  // a comment began, or the row's outcome is settled
    bool follows_r_ = false;  // the option token before was R
    bool in_token_ = false;
    size_t token_start_ = 0;  // where the token began in the piece (0 when it began before)
    std::array<char, kTokenBytes> token_{};
    size_t token_size_ = 0;  // the token's bytes from earlier pieces, or shortened
};

}  // namespace rf
