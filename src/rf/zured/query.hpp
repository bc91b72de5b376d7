// ZurED query text to a ParsedQuery: the clause syntax (FROM, ASOF JOIN, WHERE, TRANSFORM,
// WINDOW, CORRELATE, AGGREGATE, RETURNING) and the pipe syntax (source |> part |> ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rf/zured/items.hpp"

namespace rf::zured {

struct ParsedQuery {
    std::string source{};  // never empty; a token without white space
    std::vector<TransformStep> steps{};
    std::string window = "sliding(200ms, 50ms) CAUSAL";
    bool acausal = false;
    std::vector<MetricSpec> metrics{};
    std::optional<std::string> asof_stream{};
    uint64_t asof_within_us = 0;
    std::optional<std::string> correlate_with{};
    std::optional<std::string> correlate_using{};
    uint8_t confidence_pct = 95;
    bool operator==(const ParsedQuery&) const = default;
};

// The reason of a syntax error, one of four fixed texts.
struct QuerySyntaxError {
    std::string reason;
    bool operator==(const QuerySyntaxError&) const = default;
};

using QueryParse = std::variant<ParsedQuery, QuerySyntaxError>;

QueryParse parse_zured_query(std::string_view text);

// The join tolerance of one WITHIN token in microseconds ("50ms" -> 50,000); 250,000 when
// it has no unit or no readable number.
uint64_t parse_within_us(std::string_view token);

}  // namespace rf::zured
