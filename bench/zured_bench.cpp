// ZurED front half: the twelve gallery queries parsed, checked, planned and exported, and
// one long query of 4096 adjacent filters (the longest linear paths of the parser).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/zured_gallery.hpp"
#include "rf/zured/check_plan.hpp"
#include "rf/zured/run.hpp"
#include "rf/zured/wgsl.hpp"

namespace {

size_t compile(std::string_view text) {
    using namespace rf::zured;
    const QueryParse parse = parse_zured_query(text);
    const auto* query = std::get_if<ParsedQuery>(&parse);
    if (query == nullptr) return 0;
    if (const auto refusal = check_zured_query(*query, true))
        return make_blocked_result(refusal->code, query->source, refusal->message, text).wgsl.size();
    const ZuredPlan plan = build_zured_plans(*query);
    return export_zured_wgsl(query->source, plan.fused_filters, 256, query->correlate_with.has_value()).size();
}

void BM_ZuredGallery(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& entry : cli::ZURED_GALLERY) benchmark::DoNotOptimize(compile(entry.query));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cli::ZURED_GALLERY.size()));
    state.SetLabel("items = queries");
}
BENCHMARK(BM_ZuredGallery);

void BM_ZuredLongFilterRun(benchmark::State& state) {
    std::string text = "FROM rf.ism_915.iq TRANSFORM ";
    for (int i = 0; i < 4096; ++i) text += i ? ", notch(60Hz)" : "notch(60Hz)";
    for (auto _ : state) benchmark::DoNotOptimize(compile(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ZuredLongFilterRun);

// Whole executions: every gallery query on its synthesized burst (engines, analysis,
// metrics, shader and receipt).
void BM_ZuredRunGallery(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& entry : cli::ZURED_GALLERY)
            benchmark::DoNotOptimize(rf::zured::run_zured_query(entry.query, std::nullopt, true).receipt);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cli::ZURED_GALLERY.size()));
    state.SetLabel("items = queries");
}
BENCHMARK(BM_ZuredRunGallery);

// The default query on a 64 MiB capture, decoded and run: the cost stays that of the
// samples analysed, whatever the capture's size.
void BM_ZuredRunLargeCapture(benchmark::State& state) {
    std::vector<uint8_t> capture(size_t{64} << 20);
    for (size_t k = 0; k < capture.size(); ++k) capture[k] = static_cast<uint8_t>(k * 131 + (k >> 9));
    const std::string_view query = cli::ZURED_GALLERY.front().query;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rf::zured::run_zured_query(query, rf::zured::decode_zured_capture(capture), true).receipt);
}
BENCHMARK(BM_ZuredRunLargeCapture);

}  // namespace
