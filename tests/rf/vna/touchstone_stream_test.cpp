// The 2-port matcher fed in pieces against the whole-text readers: the same rows kept,
// the same 1-port analysis, the same report, whatever the pieces and however long the
// lines, white-space runs and tokens.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "rf/vna/touchstone.hpp"

namespace {
namespace touchstone_stream_test {

// Each draw is its own statement, so that every compiler makes the same texts.
struct Generator {
    std::mt19937_64 rng;

    size_t below(size_t n) { return static_cast<size_t>(rng() % n); }
    bool one_in(size_t n) { return below(n) == 0; }
    template <size_t N>
    std::string_view pick(const std::string_view (&choices)[N]) {
        return choices[below(N)];
    }

    // Runs of ASCII and multi-byte Unicode white space, now and then longer than any
    // held token.
    std::string space() {
        static constexpr std::string_view kSpaces[] = {" ",
                                                       " ",
                                                       " ",
                                                       "\t",
                                                       "\r",
                                                       "\v",
                                                       "\f",
                                                       "\xC2\x85",
                                                       "\xC2\xA0",
                                                       "\xE1\x9A\x80",
                                                       "\xE2\x80\x80",
                                                       "\xE2\x80\x8A",
                                                       "\xE2\x80\xA8",
                                                       "\xE2\x80\xA9",
                                                       "\xE2\x80\xAF",
                                                       "\xE2\x81\x9F",
                                                       "\xE3\x80\x80"};
        std::string run;
        const size_t count = one_in(12) ? 60 + below(200) : 1 + below(3);
        for (size_t k = 0; k < count; ++k) run += pick(kSpaces);
        return run;
    }

    // A number as rows write it, near the 915 MHz targets, or now and then a hostile variant: extra
    // signs, long runs of leading zeros, more than three fraction digits, a second point,
    // letters, and bytes that are no text or text that is not white space.
    std::string number() {
        if (!one_in(4)) return plain_number();
        static constexpr std::string_view kSigns[] = {"", "", "", "-", "+", "--", "+-", "-+"};
        static constexpr std::string_view kIntegers[] = {
            "915", "914", "916", "0", "1", "880", "950", "", "9223372036854775", "99999999999999999999", "0.5"};
        static constexpr std::string_view kJunk[] = {
            "x", "e3", ".", "#", "\xE2\x80\x8B", "\xFF", "\x80", "\xE2\x80", "\xEF\xBB\xBF", "R", "\xC3\xA9"};
        std::string text(pick(kSigns));
        if (one_in(6)) text += std::string(one_in(2) ? 70 + below(200) : below(5), '0');
        text += pick(kIntegers);
        if (!one_in(3)) {
            text += '.';
            const size_t digits = one_in(8) ? 60 + below(150) : below(5);
            for (size_t k = 0; k < digits; ++k) text += static_cast<char>('0' + below(10));
        }
        if (one_in(10)) text += pick(kJunk);
        if (one_in(30)) text += std::string(80 + below(100), 'x');
        return text;
    }

    std::string plain_number() {
        static constexpr std::string_view kPlain[] = {"915", "914.5", "916",   "-0.333", "0",
                                                      "2",   "0.01",  "-45.0", "880.25"};
        return std::string(pick(kPlain));
    }

    std::string option_token() {
        static constexpr std::string_view kKeywords[] = {"HZ", "khz", "MHz", "GHZ", "DB", "ma",   "Ri", "RI",
                                                         "S",  "R",   "r",   "R",   "#",  "MHZX", "D"};
        if (one_in(3)) return number();
        return std::string(pick(kKeywords));
    }

    std::string comment() {
        static constexpr std::string_view kComments[] = {"!", "! note 915 0 0", "!# RI", "!\xE3\x80\x80 1 2 3"};
        std::string text(pick(kComments));
        if (one_in(10)) text += std::string(100 + below(100), '9');
        return text;
    }

    std::string line() {
        std::string text;
        if (one_in(3)) text += space();
        const size_t kind = below(10);
        if (kind == 0) {
            text += '#';
            if (!one_in(3)) text += space();
            const size_t tokens = below(7);
            for (size_t k = 0; k < tokens; ++k) {
                text += option_token();
                text += space();
            }
        } else if (kind == 1) {
            text += comment();
            return text;
        } else if (kind > 2) {
            // A data row of about three or nine numbers.
            const size_t tokens = one_in(2) ? 2 + below(3) : 8 + below(4);
            for (size_t k = 0; k < tokens; ++k) {
                text += number();
                if (k + 1 < tokens) text += space();
            }
        }
        if (one_in(3)) text += space();
        if (one_in(6)) text += comment();
        return text;
    }

    std::string text() {
        std::string out;
        if (one_in(4)) out += "\xEF\xBB\xBF";
        const size_t lines = below(14);
        for (size_t k = 0; k < lines; ++k) {
            out += line();
            if (k + 1 < lines || !one_in(3)) out += '\n';
        }
        // Now and then a text that ends inside a sequence.
        if (one_in(20)) out += one_in(2) ? "\xE2\x80" : "\xEF\xBB";
        return out;
    }
};

// The whole-text readers' answer: every 2-port row with the nearest, and the 1-port
// analysis without its list of points.
struct WholeTextAnswer {
    std::vector<rf::S2pRow> rows;
    std::optional<rf::S2pRow> nearest;
    rf::TouchstoneMatch one_port;
};

WholeTextAnswer answer_of_whole_text(std::string_view text, uint64_t target_khz) {
    WholeTextAnswer answer;
    answer.rows = rf::read_touchstone_s2p_rows(text);
    const auto distance = [target_khz](const rf::S2pRow& row) {
        return row.freq_khz > target_khz ? row.freq_khz - target_khz : target_khz - row.freq_khz;
    };
    for (const rf::S2pRow& row : answer.rows)
        if (!answer.nearest || distance(row) < distance(*answer.nearest)) answer.nearest = row;
    answer.one_port = rf::analyze_touchstone_s1p(text, target_khz);
    answer.one_port.points.clear();
    return answer;
}

rf::S2pMatcher matcher_fed_in_pieces(std::string_view text, uint64_t target_khz, Generator& gen, size_t most) {
    rf::S2pMatcher matcher(target_khz);
    for (size_t at = 0; at < text.size();) {
        const size_t len = std::min(1 + gen.below(most), text.size() - at);
        matcher.feed(text.substr(at, len));
        at += len;
    }
    return matcher;
}

TEST(TouchstoneStream, PiecesMatchTheWholeTextReaders) {
    Generator gen{std::mt19937_64(915)};
    int with_s2p_rows = 0;
    int one_port_only = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = gen.text();
        const uint64_t kTargets[] = {0, 915'000, 1 + gen.below(2'000'000), std::numeric_limits<uint64_t>::max()};
        const uint64_t target = kTargets[gen.below(std::size(kTargets))];
        SCOPED_TRACE(testing::Message() << "target " << target << " text " << testing::PrintToString(text));
        const WholeTextAnswer whole = answer_of_whole_text(text, target);
        rf::S2pMatcher matcher = matcher_fed_in_pieces(text, target, gen, gen.one_in(2) ? 7 : 300);
        const rf::S2pMatchReport report = matcher.finish();
        EXPECT_EQ(matcher.s2p_row_count(), whole.rows.size());
        EXPECT_EQ(matcher.nearest_s2p_row(), whole.nearest);
        EXPECT_EQ(matcher.one_port_match(), whole.one_port);
        EXPECT_EQ(report, rf::match_touchstone_s2p(text, target));
        with_s2p_rows += whole.rows.empty() ? 0 : 1;
        one_port_only += whole.rows.empty() && whole.one_port.valid ? 1 : 0;
        if (testing::Test::HasFailure()) break;
    }
    // Both kinds of report are well represented.
    EXPECT_GT(with_s2p_rows, 800);
    EXPECT_GT(one_port_only, 400);
}

// Ties go to the earlier row, for the 2-port rows and for the 1-port fallback, and the
// fallback designs at the reference resistance in force after the last line.
TEST(TouchstoneStream, TiesAndTheLastReference) {
    const std::string two_port =
        "# KHZ RI\n914 0.5 0 2 0 0.01 0 0.1 0\n916 0.1 0 2 0 0.01 0 0.1 0\n917 0.3 0 2 0 0.01 0 0.1 0\n";
    rf::S2pMatcher matcher(915);
    matcher.feed(two_port);
    (void)matcher.finish();
    ASSERT_TRUE(matcher.nearest_s2p_row());
    EXPECT_EQ(matcher.nearest_s2p_row()->s11.re, 500);  // 914 and 916 tie: the first

    const std::string one_port = "# KHZ RI R 50\n914 -0.333 0\n916 0.5 0\n# R 75\n";
    rf::S2pMatcher fallback(915);
    fallback.feed(one_port);
    const rf::S2pMatchReport report = fallback.finish();
    EXPECT_EQ(fallback.one_port_match(), [&] {
        auto m = rf::analyze_touchstone_s1p(one_port, 915);
        m.points.clear();
        return m;
    }());
    EXPECT_EQ(fallback.one_port_match().r_ohm_x100, 2501);  // the 914 row, read at 50 ohm
    EXPECT_TRUE(report.summary.starts_with("1-Port Fallback \u00b7 @ 0.91 MHz: Load 25.0+0.0j Ohm")) << report.summary;
}

// One line far longer than any piece: white space, a long number and a long comment are
// held in a few bytes, with the same rows as the whole text gives.
TEST(TouchstoneStream, EnormousLineInSmallPieces) {
    std::string text = "# MHZ RI R " + std::string(5000, '0') + "75\n";
    text += std::string(100'000, ' ') + "915." + std::string(3, '1') + std::string(50'000, '7') +
            std::string(100'000, '\t');
    text += "-0.333 0 2 0 0.01 0 0.1 0" + std::string(20'000, ' ') + "1e9 ! " + std::string(100'000, '!') + "\n";
    for (const size_t most : {size_t{1}, size_t{4096}}) {
        Generator gen{std::mt19937_64(most)};
        rf::S2pMatcher matcher = matcher_fed_in_pieces(text, 915'000, gen, most);
        EXPECT_EQ(matcher.finish(), rf::match_touchstone_s2p(text, 915'000));
        ASSERT_EQ(matcher.s2p_row_count(), 1u);
        EXPECT_EQ(matcher.nearest_s2p_row()->freq_khz, 915'111u);
        EXPECT_EQ(matcher.nearest_s2p_row(), rf::read_touchstone_s2p_rows(text).front());
        EXPECT_EQ(matcher.one_port_match(), [&] {
            auto m = rf::analyze_touchstone_s1p(text, 915'000);
            m.points.clear();
            return m;
        }());
    }
}

// A token that outgrows the held bytes is shortened to a form of at most 25 bytes; here
// the form takes all 25 (two signs, 19 digits, the point, three fraction digits) and more
// characters follow it. Fed in small pieces, so the token is held, the matcher reads it
// as the whole-text readers do: it never parses, and the line it stands on is read alike.
TEST(TouchstoneStream, TokenShortenedToTheLongestForm) {
    const std::string longest = "-+" + std::string(50, '0') + "1234567890123456789.123" + std::string(100, '9');
    const std::string next_row = "916 0.1 0 2 0 0.01 0 0.1 0\n";
    struct Case {
        const char* name;
        std::string text;
        size_t s2p_rows;
    };
    const Case kCases[] = {
        {"a 2-port row's second number", "# MHZ RI\n915 " + longest + " 0 2 0 0.01 0 0.1 0\n" + next_row, 1},
        {"a 2-port row's first number", "# MHZ RI\n" + longest + " 0.5 0 2 0 0.01 0 0.1 0\n" + next_row, 1},
        {"after a 1-port row's three numbers", "# MHZ RI\n915 0.5 0 " + longest + "\n", 0},
        {"a second point after it", "# MHZ RI\n" + next_row + "915 0.5 0 " + longest + ".5 0\n", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const WholeTextAnswer whole = answer_of_whole_text(c.text, 915'000);
        EXPECT_EQ(whole.rows.size(), c.s2p_rows);
        for (const size_t most : {size_t{1}, size_t{7}, size_t{40}}) {
            SCOPED_TRACE(most);
            Generator gen{std::mt19937_64(most)};
            rf::S2pMatcher matcher = matcher_fed_in_pieces(c.text, 915'000, gen, most);
            EXPECT_EQ(matcher.finish(), rf::match_touchstone_s2p(c.text, 915'000));
            EXPECT_EQ(matcher.s2p_row_count(), whole.rows.size());
            EXPECT_EQ(matcher.nearest_s2p_row(), whole.nearest);
            EXPECT_EQ(matcher.one_port_match(), whole.one_port);
        }
    }
}

}  // namespace touchstone_stream_test
}  // namespace
