// libFuzzer target: whole ZurED executions. The input up to its first NUL byte is the query,
// the rest (when there is a NUL) the capture's bytes, decoded as the zured command decodes
// them. Every result must be well formed, a capture that decodes to nothing included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "rf/iq/iq_capture.hpp"
#include "rf/zured/run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rf::zured;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view query = input.substr(0, nul);
    std::optional<rf::DecodedIq> capture;
    if (nul != std::string_view::npos)
        capture = decode_zured_capture(std::span<const uint8_t>(data + nul + 1, size - nul - 1));
    const uint64_t samples = capture ? capture->samples.size() : 0;

    const bool realtime_safe = size % 2 == 0;
    const ZuredResult r = run_zured_query(query, std::move(capture), realtime_safe);
    if (r.receipt.size() != 64 || r.spectrum.size() != 256 || r.ok != (r.status == rf::CheckStatus::Pass))
        __builtin_trap();
    if (r.ok) {
        if (r.metrics.empty() || r.summary.find(r.metrics.front().text) == std::string::npos) __builtin_trap();
        for (const MetricResult& m : r.metrics)
            if (m.n < 64 || m.uncertainty < 20) __builtin_trap();
        if (r.series.empty() || r.wgsl.empty() || r.sample_rate_hz != 1'024'000) __builtin_trap();
        // A capture's metrics count its own samples (at least 64).
        if (nul != std::string_view::npos && r.metrics.front().n != std::max<uint64_t>(64, samples)) __builtin_trap();
    } else if (!r.metrics.empty() || r.kernel_plan.size() != 1) {
        __builtin_trap();
    }
    return 0;
}
