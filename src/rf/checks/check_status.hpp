// The outcome codes a check reports (an analysis, a query, a room, a capture's
// metadata, a flowgraph), each with the one text the system prints for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rf {

enum class CheckStatus : uint8_t { Pass, E0406, E0401, Empty, Loop, Syntax, Acausal };

inline constexpr std::string_view kCheckStatusTexts[] = {"PASS",   "E0406",    "E0401",    "E_EMPTY",
                                                         "E_LOOP", "E_SYNTAX", "E_ACAUSAL"};

constexpr std::string_view check_status_text(CheckStatus status) {
    return kCheckStatusTexts[static_cast<size_t>(status)];
}

}  // namespace rf
