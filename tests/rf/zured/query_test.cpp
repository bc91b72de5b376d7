/*
 * Checks the query parser from raw text to the complete parsed value, and the reader for WITHIN
 * values on its own. A query is written either as clauses or as a pipeline with |> between its
 * segments; one table covers both, since both end in the same ParsedQuery. A parse yields that
 * value or a syntax error with a reason, and the helpers here build and print either outcome.
 * Apart from an empty query or a missing source the parser is lenient: pieces it cannot read are
 * dropped or replaced by defaults.
 */
#include <gtest/gtest.h>

#include <string>

#include "rf/zured/query.hpp"

namespace {
namespace query_test {

using namespace rf::zured;
namespace st = rf::zured::step;
using K = MetricKind;

// Renders either outcome as one line for failure messages, with a dash for an absent optional.
// Steps and metrics appear by count only; their fields are covered by the comparison itself.
std::string describe(const QueryParse& parse) {
    if (const auto* e = std::get_if<QuerySyntaxError>(&parse)) return "reason: " + e->reason;
    // std::get throws on the wrong alternative, so it comes after the error case has returned.
    const auto& q = std::get<ParsedQuery>(parse);
    return "source=" + q.source + " window=" + q.window + " steps=" + std::to_string(q.steps.size()) +
           " metrics=" + std::to_string(q.metrics.size()) + " asof=" + q.asof_stream.value_or("-") +
           " within=" + std::to_string(q.asof_within_us) + " with=" + q.correlate_with.value_or("-") +
           " using=" + q.correlate_using.value_or("-") + " conf=" + std::to_string(q.confidence_pct);
}

// Wraps a message in the result type, so that error rows and success rows fit the same table. The
// wording is compared exactly.
QueryParse reason(std::string_view text) { return QuerySyntaxError{std::string(text)}; }

// The full clause form over several lines. It has commas inside parentheses, which must not split
// a step, and a colon inside the USING argument. CAUSAL stays part of the window text and does not
// set the acausal flag.
constexpr std::string_view kPbr =
    "FROM rf.radar.pbr_echo\n"
    "TRANSFORM dc_block(), iq_balance(), bandpass(5kHz, 450kHz)\n"
    "WINDOW sliding(250ms, 25ms) CAUSAL\n"
    "CORRELATE WITH rf.radar.ref_illuminator USING cross_correlation(max_lag: 2ms)\n"
    "AGGREGATE {\n"
    "  xcorr_peak: xcorr_peak(),\n"
    "  bistatic_lag: lag_us(),\n"
    "  echo_snr: snr()\n"
    "}\n"
    "RETURNING confidence(99%)";

// Text that starts with FROM or WITH is read as clauses even if |> follows: FROM rf.x |> fft(512)
// has no step, because no TRANSFORM introduces one. Otherwise |> selects the pipeline, whose first
// segment is the source. That is why rf.a,rf.b stays whole in a pipeline but is cut to rf.a after
// FROM.
TEST(ZuredQuery, ParsesEveryForm) {
    // ASOF JOIN and CORRELATE take effect in clause form; the pipeline rows with them expect no
    // result from the segment. WITH takes one word but USING takes the rest of its clause, so
    // CORRELATE USING foo WITH bar gives the partner bar and the method "foo WITH bar". Without a
    // usable USING the method is cross_correlation.
    struct Case {
        // Where a byte escape comes before "evil" the literal is split in two, because a hex
        // escape takes in all hex digits that follow and would swallow the e.
        std::string_view text;
        // Members that a row does not name keep their default initialisers and are compared too,
        // so a row also asserts that nothing else was set.
        QueryParse expected;
    };
    // Clause keywords are found even inside a word: FROM rf.window x gives the source "rf." and
    // the window "x". FROM does not end a WINDOW clause, hence "w FROM a". RETURNING reads to the
    // end of the text, so in confidence(95%) WINDOW sliding(990ms) the digits 99 of the window
    // decide the level. In a pipeline a later WINDOW replaces both text and flag, while a
    // confidence of 99 survives a later 95.
    const Case kCases[] = {
        // The four reasons.
        {"", reason("empty ZurED query")},
        {"-- only a comment\n\n   \n  -- another", reason("empty ZurED query")},
        {"|> fft(256)", reason("pipeline query missing signal source before `|>`")},
        {"  |> a", reason("pipeline query missing signal source before `|>`")},
        {"TRANSFORM fft(256)", reason("missing FROM clause")},
        {"WITH x |> fft(256)", reason("missing FROM clause")},  // "WITH " start: clause syntax
        {"FROM", reason("missing FROM clause")},                // keywords carry their blank
        {"FROM   ", reason("missing FROM clause")},             // trimmed away with the line
        {"a", reason("missing FROM clause")},
        {"FROM , ,", reason("empty FROM signal source")},
        {"FROM ,, WINDOW x", reason("empty FROM signal source")},
        // Comments, lines and choice of syntax.
        {"FROM a -- b", ParsedQuery{.source = "a"}},
        {"FROM a -- x\nTRANSFORM fft(64)", ParsedQuery{.source = "a", .steps = {st::Fft{64}}}},
        {"rf.x |> fft(512)", ParsedQuery{.source = "rf.x", .steps = {st::Fft{512}}}},
        {"FROM rf.x |> fft(512)", ParsedQuery{.source = "rf.x"}},
        {"from rf.x |> fft(512)", ParsedQuery{.source = "rf.x"}},
        {"from rf.x transform fft(128)", ParsedQuery{.source = "rf.x", .steps = {st::Fft{128}}}},
        {"FROM rf.a,rf.b", ParsedQuery{.source = "rf.a"}},
        {"FROM ,rf.b x", ParsedQuery{.source = "rf.b"}},
        {"rf.a,rf.b |> envelope()", ParsedQuery{.source = "rf.a,rf.b", .steps = {st::Envelope{}}}},
        // Keywords inside words, and text before FROM running over it.
        {"FROM rf.window x", ParsedQuery{.source = "rf.", .window = "x"}},
        {"WINDOW w FROM a", ParsedQuery{.source = "a", .window = "w FROM a"}},
        {"FROM a\nWHERE x > 5\nTRANSFORM fft(128)", ParsedQuery{.source = "a", .steps = {st::Fft{128}}}},
        // Windows.
        {"FROM rf.x WINDOW tumbling(20ms) ACAUSAL",
         ParsedQuery{.source = "rf.x", .window = "tumbling(20ms) ACAUSAL", .acausal = true}},
        {"FROM rf.x WINDOW acausal_hold", ParsedQuery{.source = "rf.x", .window = "acausal_hold", .acausal = true}},
        {"rf.x |> windowed_fft(512)", ParsedQuery{.source = "rf.x", .window = "ed_fft(512)"}},
        {"a |> WINDOW tumbling(1ms) ACAUSAL |> window w2", ParsedQuery{.source = "a", .window = "w2"}},
        {"a |> WINDOW x ACAUSAL", ParsedQuery{.source = "a", .window = "x ACAUSAL", .acausal = true}},
        // ASOF JOIN and its WITHIN values.
        {"FROM a ASOF JOIN b WITHIN 50ms", ParsedQuery{.source = "a", .asof_stream = "b", .asof_within_us = 50'000}},
        {"FROM a ASOF JOIN b WITHIN 2s", ParsedQuery{.source = "a", .asof_stream = "b", .asof_within_us = 2'000'000}},
        {"FROM a ASOF JOIN b within 750us", ParsedQuery{.source = "a", .asof_stream = "b", .asof_within_us = 750}},
        {"FROM a ASOF JOIN b WITHIN 1.5s", ParsedQuery{.source = "a", .asof_stream = "b", .asof_within_us = 1'000'000}},
        {"FROM a ASOF JOIN b WITHIN 50", ParsedQuery{.source = "a", .asof_stream = "b", .asof_within_us = 250'000}},
        {"FROM a ASOF JOIN b WITHIN 50 ms", ParsedQuery{.source = "a", .asof_stream = "b", .asof_within_us = 250'000}},
        {"FROM a ASOF JOIN b", ParsedQuery{.source = "a", .asof_stream = "b"}},
        {"FROM a ASOF JOIN TRANSFORM fft(256)", ParsedQuery{.source = "a", .steps = {st::Fft{256}}}},  // no stream
        {"a |> ASOF JOIN b WITHIN 5ms", ParsedQuery{.source = "a"}},
        // Correlation.
        {"FROM a CORRELATE WITH ref",
         ParsedQuery{.source = "a", .correlate_with = "ref", .correlate_using = "cross_correlation"}},
        {"FROM a CORRELATE USING foo WITH bar",
         ParsedQuery{.source = "a", .correlate_with = "bar", .correlate_using = "foo WITH bar"}},
        {"FROM a CORRELATE x", ParsedQuery{.source = "a", .correlate_using = "cross_correlation"}},
        {"FROM a CORRELATE USING ", ParsedQuery{.source = "a", .correlate_using = "cross_correlation"}},
        {"FROM a CORRELATE x USING  ", ParsedQuery{.source = "a", .correlate_using = "cross_correlation"}},
        {"FROM a CORRELATE x USING  y", ParsedQuery{.source = "a", .correlate_using = "y"}},
        {"a |> CORRELATE WITH ref", ParsedQuery{.source = "a"}},
        {kPbr,
         ParsedQuery{
             .source = "rf.radar.pbr_echo",
             .steps = {st::DcBlock{}, st::IqBalance{}, st::Filter{5'000, 450'000, "Bandpass"}},
             .window = "sliding(250ms, 25ms) CAUSAL",
             .metrics = {{K::Xcorr, "xcorr_peak", 0, 0}, {K::LagUs, "bistatic_lag", 0, 0}, {K::Snr, "echo_snr", 0, 0}},
             .correlate_with = "rf.radar.ref_illuminator",
             .correlate_using = "cross_correlation(max_lag: 2ms)",
             .confidence_pct = 99}},
        // AGGREGATE: braces optional in a clause, required in a pipe segment.
        {"FROM a AGGREGATE snr: snr()", ParsedQuery{.source = "a", .metrics = {{K::Snr, "snr", 0, 0}}}},
        {"a |> AGGREGATE snr: snr()", ParsedQuery{.source = "a"}},
        {"a |> aggregate { snr: snr(), x: band_power(1MHz..2MHz) }",
         ParsedQuery{.source = "a", .metrics = {{K::Snr, "snr", 0, 0}, {K::BandPower, "x", 1'000'000, 2'000'000}}}},
        {"FROM a AGGREGATE } x: snr() {", ParsedQuery{.source = "a"}},  // reversed braces: no items
        {"a |> AGGREGATE } x: snr() {", ParsedQuery{.source = "a"}},
        {"FROM a AGGREGATE { x: snr(), nocolon, y: band_power(1MHz }",
         ParsedQuery{.source = "a", .metrics = {{K::Snr, "x", 0, 0}}}},
        // RETURNING.
        {"FROM a RETURNING confidence(99%)", ParsedQuery{.source = "a", .confidence_pct = 99}},
        {"FROM a RETURNING 90%", ParsedQuery{.source = "a", .confidence_pct = 90}},
        {"FROM a RETURNING confidence(95%)", ParsedQuery{.source = "a", .confidence_pct = 95}},
        {"FROM a RETURNING confidence(95%) WINDOW sliding(990ms)",  // RETURNING runs to the end
         ParsedQuery{.source = "a", .window = "sliding(990ms)", .confidence_pct = 99}},
        {"a |> RETURNING confidence(99%) |> RETURNING confidence(95%)",
         ParsedQuery{.source = "a", .confidence_pct = 99}},
        {"a |> RETURNING confidence(90%)", ParsedQuery{.source = "a", .confidence_pct = 90}},
        // Segments of no form, empty segments.
        {"a |> WHERE x |> |> TRANSFORM fft(64) |> fft(64)", ParsedQuery{.source = "a", .steps = {st::Fft{64}}}},
        // The source is a token at Unicode white space: no line break of any kind in it.
        {"rf.x\xE2\x80\xA8"
         "evil |> fft(256)",
         ParsedQuery{.source = "rf.x", .steps = {st::Fft{256}}}},
        {"rf.x\xC2\x85"
         "evil |> fft(256)",
         ParsedQuery{.source = "rf.x", .steps = {st::Fft{256}}}},
        {"FROM rf.x\xE2\x80\xA9"
         "evil\rz",
         ParsedQuery{.source = "rf.x"}},
        {"FROM rf.x\x0B"
         "evil",
         ParsedQuery{.source = "rf.x"}},
        // Truncated UTF-8 stays text.
        {"FROM \xE2\x80", ParsedQuery{.source = "\xE2\x80"}},
        {"\xF0 |> fft", ParsedQuery{.source = "\xF0", .steps = {st::Fft{256}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.text));
        const QueryParse got = parse_zured_query(c.text);
        // If both printed lines are equal, the difference lies in a step, a metric or the acausal
        // flag, which describe does not spell out.
        EXPECT_EQ(got, c.expected) << describe(got) << "\nexpected " << describe(c.expected);
    }
}

// This reader has no failure result: what it cannot read becomes 250 ms, so a bad WITHIN value
// does not make a query fail.
TEST(ZuredQuery, WithinValues) {
    struct Case {
        // A single word, as the query parser cuts it at white space. WITHIN 50 ms therefore
        // arrives here as "50", has no unit and gives the default.
        std::string_view token;
        uint64_t us;
    };
    // Commas and closing parentheses are removed from the ends, then whole digits are read and the
    // unit sets the factor. 1.5s gives one second because the fraction is dropped; .5s has no
    // digit before the point and gives the default. Overflow has two outcomes: a number beyond 64
    // bits is unreadable and gives 250,000, while one that fits but overflows when scaled by its
    // unit saturates. Units ignore case, so 5MS is 5 milliseconds.
    const Case kCases[] = {
        {"50ms", 50'000},
        {"2s", 2'000'000},
        {"750us", 750},
        {"1.5s", 1'000'000},
        {"50", 250'000},
        {"", 250'000},
        {"ms", 250'000},
        {"+5ms", 5'000},
        {"-5ms", 250'000},
        {"5MS", 5'000},
        {"(5ms),", 250'000},  // only ',' and ')' are removed, the '(' stays
        {"5ms),", 5'000},
        {",5ms", 5'000},
        {"x5ms", 250'000},
        {".5s", 250'000},
        {"18446744073709551615s", UINT64_MAX},  // saturates
        {"18446744073709551616us", 250'000},    // overflow: default
        {"18446744073709551us", 18446744073709551ull},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.token));
        EXPECT_EQ(parse_within_us(c.token), c.us);
    }
}

}  // namespace query_test
}  // namespace
