/*
 * Turns query text into a ParsedQuery or one of four fixed syntax errors. The text is first
 * flattened to one line without comments, then read either as a pipeline or as clauses, depending
 * on how it begins and whether it holds "|>". Both readers fill the same struct and share the list
 * helpers, which skip items they cannot read, so only blank text or a missing source makes a query
 * fail. Keywords are searched in an upper-cased copy while values are cut from the original at the
 * same offsets, so the two must keep equal lengths.
 */
#include "rf/zured/query.hpp"

#include <algorithm>
#include <array>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "rf/dsp/fixed_point.hpp"

namespace rf::zured {

namespace {

constexpr std::string_view kEmptyQuery = "empty ZurED query";
constexpr std::string_view kPipeWithoutSource = "pipeline query missing signal source before `|>`";
constexpr std::string_view kMissingFrom = "missing FROM clause";
constexpr std::string_view kEmptyFrom = "empty FROM signal source";

// Stands in for a WITHIN token that cannot be read; a join with no WITHIN at all keeps a tolerance
// of 0 instead.
constexpr uint64_t kDefaultWithinUs = 250'000;

// Lines at line feeds, each cut at its "--" comment and trimmed; the non-empty ones
// joined by single blanks.
std::string normalize(std::string_view text) {
    std::string n;
    for (std::string_view line : base::split_keep_empty(text, '\n')) {
        // The comment is cut before trimming so that blanks in front of "--" go too, and a line
        // holding only a comment becomes empty and adds no blank.
        if (const size_t cut = line.find("--"); cut != std::string_view::npos) line = line.substr(0, cut);
        line = base::trim_unicode(line);
        if (line.empty()) continue;
        if (!n.empty()) n.push_back(' ');
        n.append(line);
    }
    return n;
}

// Returns an owned copy, because the views here point into the normalised text, which dies when
// parse_zured_query returns.
std::optional<std::string> first_token(std::string_view text) {
    const auto tokens = base::split_unicode_white_space(text);
    if (tokens.empty()) return std::nullopt;
    return std::string(tokens[0]);
}

// The text strictly between the first '{' and the last '}'; nothing when either is
// missing, and an empty list when the last '}' stands before the first '{'.
std::optional<std::string_view> brace_list(std::string_view text) {
    const size_t open = text.find('{');
    const size_t close = text.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    // An empty list differs from nothing: with value_or in parse_clauses, "} {" gives no metrics,
    // while text lacking a brace is read whole.
    if (close < open) return std::string_view();
    return text.substr(open + 1, close - open - 1);
}

void append_metrics(std::vector<MetricSpec>& metrics, std::string_view list) {
    for (const std::string_view item : split_top_level_commas(list))
        if (auto spec = parse_metric_spec(item)) metrics.push_back(std::move(*spec));
}

void append_steps(std::vector<TransformStep>& steps, std::string_view list) {
    for (const std::string_view item : split_top_level_commas(list))
        if (auto step = parse_transform_step(item)) steps.push_back(std::move(*step));
}

// A plain substring search with 99 tried first, so text holding both gives 99. Any other level, 95
// included, gives nothing and leaves the choice to the caller.
std::optional<uint8_t> confidence_of(std::string_view text) {
    if (base::contains(text, "99")) return 99;
    if (base::contains(text, "90")) return 90;
    return std::nullopt;
}

// The first segment names the source and each later one is sorted by its opening word. This syntax
// leaves the join and correlation fields at their defaults.
QueryParse parse_pipe(std::string_view n) {
    std::vector<std::string_view> segments;
    for (size_t start = 0;;) {
        const size_t bar = n.find("|>", start);
        segments.push_back(base::trim_unicode(n.substr(start, bar == std::string_view::npos ? n.npos : bar - start)));
        if (bar == std::string_view::npos) break;
        // A match lies wholly inside n, so bar + 2 is at most n.size() and the next substr cannot
        // throw; text ending in "|>" just adds an empty last segment.
        start = bar + 2;
    }
    ParsedQuery q;
    // The source is one white-space token: it can never carry a line break into the
    // comments of an exported shader.
    auto source = first_token(segments[0]);
    if (!source) return QuerySyntaxError{std::string(kPipeWithoutSource)};
    q.source = std::move(*source);
    for (size_t i = 1; i < segments.size(); ++i) {
        const std::string_view segment = segments[i];
        // Only the matching uses the upper-cased copy; metric labels and the window text are taken
        // from segment and keep their case.
        const std::string upper = base::to_upper_ascii(segment);
        const std::string_view s = upper;
        if (s.starts_with("AGGREGATE")) {
            // Braces are required here, unlike the AGGREGATE clause.
            if (const auto list = brace_list(segment)) append_metrics(q.metrics, *list);
        } else if (s.starts_with("RETURNING")) {
            // Without a 99 or 90 the value set so far stays, which is 95 unless an earlier
            // RETURNING segment changed it.
            q.confidence_pct = confidence_of(s).value_or(q.confidence_pct);
        } else if (s.starts_with("WINDOW")) {
            q.acausal = base::contains(s, "ACAUSAL");
            q.window = std::string(base::trim_unicode(segment.substr(6)));
        } else if (auto step = parse_transform_step(segment)) {
            q.steps.push_back(std::move(*step));
        }
    }
    return q;
}

// The order must match kKeywords, and FROM must stay first: Clauses::text starts its search for an
// end at kAsofJoin to leave FROM out. WHERE is never read for content; it only ends the clause
// before it.
enum Keyword : size_t {
    kFrom,
    kAsofJoin,
    kWhere,
    kTransform,
    kWindow,
    kCorrelate,
    kAggregate,
    kReturning,
    kKeywordCount
};

// The trailing blank is part of each keyword. Since normalised text has no blank at its end, a
// lone "FROM" is reported as a missing clause, while "FROM WHERE x" has an empty one.
constexpr std::array<std::string_view, kKeywordCount> kKeywords = {
    "FROM ", "ASOF JOIN ", "WHERE ", "TRANSFORM ", "WINDOW ", "CORRELATE ", "AGGREGATE ", "RETURNING ",
};

// First occurrence of every keyword in the upper-cased text, also inside longer words.
// A clause runs from its keyword to the nearest later keyword other than FROM, so text
// written before FROM runs over the FROM clause; RETURNING always runs to the end.
class Clauses {
public:
    // Keeps a view of n, so the normalised string must outlive this object.
    Clauses(std::string_view n, std::string_view upper) : n_(n) {
        for (size_t k = 0; k < kKeywordCount; ++k) pos_[k] = upper.find(kKeywords[k]);
    }
    bool has(Keyword k) const { return pos_[k] != std::string_view::npos; }
    // Call only when has(k) is true, as an absent keyword's position would wrap in the addition.
    // In "FROM radar WHERE x" FROM stands at 0, its text starts at 5 and ends at 11, giving "radar
    // ".
    std::string_view text(Keyword k) const {
        const size_t p = pos_[k];
        const size_t start = std::min(p + kKeywords[k].size(), n_.size());
        size_t end = n_.size();
        if (k != kReturning) {
            for (size_t j = kAsofJoin; j < kKeywordCount; ++j)
                if (pos_[j] != std::string_view::npos && pos_[j] > p) end = std::min(end, pos_[j]);
        }
        // Keeps the length below from wrapping if end were ever less than start.
        end = std::max(end, start);
        return n_.substr(start, end - start);
    }

private:
    std::string_view n_;
    std::array<size_t, kKeywordCount> pos_{};
};

QueryParse parse_clauses(std::string_view n, std::string_view upper) {
    const Clauses clauses(n, upper);
    if (!clauses.has(kFrom)) return QuerySyntaxError{std::string(kMissingFrom)};
    ParsedQuery q;
    // Takes the first non-empty comma piece of the first token that has one: "FROM , a,b" skips
    // the lone comma and gives "a".
    for (const std::string_view token : base::split_unicode_white_space(clauses.text(kFrom))) {
        const auto pieces = base::split_keep_empty(token, ',');
        const auto piece = std::find_if(pieces.begin(), pieces.end(), [](std::string_view p) { return !p.empty(); });
        if (piece != pieces.end()) {
            q.source = std::string(*piece);
            break;
        }
    }
    if (q.source.empty()) return QuerySyntaxError{std::string(kEmptyFrom)};

    if (clauses.has(kAsofJoin)) {
        const std::string_view c = base::trim_unicode(clauses.text(kAsofJoin));
        q.asof_stream = first_token(c);  // an empty clause names no stream: no join in the plans
        const size_t within = base::to_upper_ascii(c).find("WITHIN ");
        if (within != std::string::npos) {
            const auto token = first_token(c.substr(within + 7));
            q.asof_within_us = parse_within_us(token.value_or(""));
        }
    }
    if (clauses.has(kTransform)) append_steps(q.steps, clauses.text(kTransform));
    if (clauses.has(kWindow)) {
        const std::string_view w = base::trim_unicode(clauses.text(kWindow));
        q.window = std::string(w);
        q.acausal = base::contains(base::to_upper_ascii(w), "ACAUSAL");
    }
    if (clauses.has(kCorrelate)) {
        const std::string_view c = base::trim_unicode(clauses.text(kCorrelate));
        const std::string v = base::to_upper_ascii(c);
        if (const size_t with = v.find("WITH "); with != std::string::npos)
            q.correlate_with = first_token(c.substr(with + 5));
        const size_t using_at = v.find("USING ");
        // The method runs to the end of the clause, so WITH has to come before USING to stay out
        // of it. A CORRELATE clause without USING still gets a method name.
        q.correlate_using = using_at != std::string::npos ? std::string(base::trim_unicode(c.substr(using_at + 6)))
                                                          : std::string("cross_correlation");
    }
    if (clauses.has(kAggregate)) {
        const std::string_view a = clauses.text(kAggregate);
        append_metrics(q.metrics, brace_list(a).value_or(a));  // braces are optional here
    }
    if (clauses.has(kReturning))
        q.confidence_pct = confidence_of(base::trim_unicode(clauses.text(kReturning))).value_or(95);
    return q;
}

}  // namespace

// Outer commas and closing parentheses are stripped first, so "50ms)," reads as "50ms". The suffix
// sets the unit, and "1.9s" becomes 1 times 1,000,000.
uint64_t parse_within_us(std::string_view token) {
    while (!token.empty() && (token.front() == ',' || token.front() == ')')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ',' || token.back() == ')')) token.remove_suffix(1);
    const std::string lower = base::to_lower_ascii(token);
    std::string_view number = lower;
    uint64_t unit = 0;
    // "ms" and "us" must be tested before "s", which both end in; otherwise "50ms" would leave
    // "50m" as its number.
    if (number.ends_with("ms")) {
        unit = 1000;
        number.remove_suffix(2);
    } else if (number.ends_with("us")) {
        unit = 1;
        number.remove_suffix(2);
    } else if (number.ends_with("s")) {
        unit = 1'000'000;
        number.remove_suffix(1);
    } else {
        return kDefaultWithinUs;
    }
    number = base::trim_unicode(number);
    number = number.substr(0, number.find('.'));  // a fraction is dropped
    const auto value = base::parse_unsigned<uint64_t>(number);
    if (!value) return kDefaultWithinUs;
    return saturating_mul_u64(*value, unit);
}

QueryParse parse_zured_query(std::string_view text) {
    const std::string n = normalize(text);
    if (n.empty()) return QuerySyntaxError{std::string(kEmptyQuery)};
    const std::string upper = base::to_upper_ascii(n);
    // Text opening with FROM or WITH goes to the clause reader even if "|>" occurs in it.
    // Normalising has already turned a line break after the keyword into the blank tested here.
    const bool pipe = base::contains(n, "|>") && !upper.starts_with("FROM ") && !upper.starts_with("WITH ");
    return pipe ? parse_pipe(n) : parse_clauses(n, upper);
}

}  // namespace rf::zured
