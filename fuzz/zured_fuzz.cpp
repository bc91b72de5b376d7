// libFuzzer target: any bytes as a ZurED query through parsing, the checks, the plans and
// the shader export (or the blocked result), with the line structure of every shader and
// halt text checked: a source must never end the comment it is written into.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/text.hpp"
#include "rf/zured/check_plan.hpp"
#include "rf/zured/wgsl.hpp"

namespace {

// WGSL line breaks besides the line feed: VT, FF, CR, U+0085, U+2028, U+2029.
bool has_foreign_line_break(std::string_view text) {
    for (const std::string_view brk : {"\x0b", "\x0c", "\x0d", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"})
        if (text.find(brk) != std::string_view::npos) return true;
    return false;
}

size_t line_feeds(std::string_view text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

void check_halt(const rf::zured::ZuredResult& blocked) {
    if (blocked.ok || blocked.mode != "BLOCKED" || blocked.kernel_plan.size() != 1) __builtin_trap();
    if (line_feeds(blocked.wgsl) != 1 || blocked.wgsl.back() == '\n' || has_foreign_line_break(blocked.wgsl))
        __builtin_trap();
    if (blocked.receipt.size() != 64 || blocked.spectrum.size() != 256 || blocked.series.size() != 128)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rf::zured;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const QueryParse parse = parse_zured_query(text);
    if (const auto* error = std::get_if<QuerySyntaxError>(&parse)) {
        check_halt(make_blocked_result(rf::CheckStatus::Syntax, "", "Syntax error: " + error->reason, text));
        return 0;
    }
    const ParsedQuery& query = std::get<ParsedQuery>(parse);
    if (query.source.empty() || base::split_unicode_white_space(query.source).size() != 1) __builtin_trap();
    // Run for crashes only: any answer is valid for these.
    (void)check_zured_query(query, false);
    if (const auto refusal = check_zured_query(query, true)) {
        check_halt(make_blocked_result(refusal->code, query.source, refusal->message, text));
        return 0;
    }
    (void)zured_centre_hz(query.source);  // run for crashes only
    const ZuredPlan plan = build_zured_plans(query);
    if (plan.logical.size() < 2 || plan.kernel.size() < 2 || plan.energy_after_uj < 5 || plan.energy_before_uj > 64)
        __builtin_trap();
    uint64_t fft_n = 256;
    for (const TransformStep& step : query.steps)
        if (const auto* fft = std::get_if<step::Fft>(&step)) fft_n = fft->n;
    const bool correlation = query.correlate_with.has_value() ||
                             base::to_lower_ascii(query.source).find("radar") != std::string::npos;
    const std::string wgsl = export_zured_wgsl(query.source, plan.fused_filters, fft_n, correlation);
    const size_t lines = line_feeds(wgsl);
    if (lines != 15 && lines != 17 && lines != 26 && lines != 28) __builtin_trap();
    if (wgsl.back() != '\n' || has_foreign_line_break(wgsl)) __builtin_trap();
    return 0;
}
