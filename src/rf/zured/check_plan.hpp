// ZurED checks, plans and blocked results: the protected-band and real-time-safety
// checks of a parsed query, the logical and kernel plans with their register, scratch
// and energy figures, and the placeholder result of a refused query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rf/checks/check_status.hpp"
#include "rf/zured/query.hpp"

namespace rf::zured {

struct MetricResult {
    std::string name{};  // the label before the ':' of the AGGREGATE item
    std::string unit{};
    std::string text{};       // the printed form
    int64_t value = 0;        // times 1000
    int64_t uncertainty = 0;  // times 1000, at least 20
    uint64_t n = 0;           // samples used, at least 64
    uint8_t confidence_pct = 95;
    bool operator==(const MetricResult&) const = default;
};

// The result of every query; a refused one is marked BLOCKED and holds placeholders.
struct ZuredResult {
    CheckStatus status = CheckStatus::Pass;  // Pass, Syntax, E0406 or Acausal
    std::string source{};                    // empty for Syntax
    std::string asof_stream{};               // empty without an ASOF JOIN
    std::string mode{};                      // "CAUSAL (real-time safe)", "ACAUSAL (offline)" or "BLOCKED"
    std::vector<std::string> kernel_plan{};
    uint64_t logical_steps = 0;
    uint64_t kernel_steps = 0;
    uint64_t fused_filters = 0;
    uint64_t regs_before = 0;
    uint64_t regs_after = 0;
    uint64_t scratch_bytes = 0;
    std::vector<MetricResult> metrics{};
    std::vector<int32_t> spectrum{};  // 256 bins, cdB
    std::vector<int32_t> series{};
    std::string payload{};
    std::string wgsl{};
    std::string receipt{};  // 64 lower-case hex digits of a BLAKE3 digest
    std::string summary{};
    uint64_t asof_series_len = 0;
    uint64_t sample_rate_hz = 0;
    uint64_t centre_hz = 0;
    uint32_t energy_before_uj = 0;
    uint32_t energy_after_uj = 0;
    uint32_t reg_saving = 0;
    bool ok = false;
    uint8_t confidence_pct = 95;
    bool operator==(const ZuredResult&) const = default;
};

struct ZuredPlan {
    std::vector<std::string> logical{};
    std::vector<std::string> kernel{};
    uint64_t fused_filters = 0;
    uint32_t reg_saving = 0;
    uint64_t regs_before = 0;
    uint64_t regs_after = 0;
    uint64_t scratch_bytes = 0;
    uint32_t energy_before_uj = 0;
    uint32_t energy_after_uj = 0;
    bool operator==(const ZuredPlan&) const = default;
};

// A failed check: E0406 or Acausal and its message.
struct ZuredRefusal {
    CheckStatus code = CheckStatus::E0406;
    std::string message{};
    bool operator==(const ZuredRefusal&) const = default;
};

// Source, filter edges, band-power edges, then real-time safety; the first failure wins.
std::optional<ZuredRefusal> check_zured_query(const ParsedQuery& query, bool realtime_safe);

// The placeholder result of a refused or unparsable query; its receipt digests the raw
// query text as given.
ZuredResult make_blocked_result(CheckStatus code, std::string_view source, std::string_view message,
                                std::string_view query_text);

// Centre frequency chosen by the source name.
uint64_t zured_centre_hz(std::string_view source);

ZuredPlan build_zured_plans(const ParsedQuery& query);

}  // namespace rf::zured
