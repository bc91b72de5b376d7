// EAS SAME header: "ZCZC-ORG-EEE-PSSCCC+TTTT-JJJHHMM-LLLLLLLL-" split at "-".
#include <fmt/format.h>

#include "base/text.hpp"
#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

DissectedFrame dissect_eas_same(Bytes b) {
    const std::string_view text = utf8_or(b, 0, b.size(), "ZCZC-WXR-TOR-000000+0030-0000000-NWS-");
    const auto pieces = base::split_keep_empty(text, '-');
    // A fallback replaces only a piece that does not exist; an empty piece between two dashes
    // stays empty. Piece 0 is the ZCZC marker, so "ZCZC-WXR-TOR-006053+0030-3390415-KMTR/NWS-"
    // puts the sender at index 5.
    const auto piece_or = [&](size_t i, std::string_view fallback) { return pieces.size() > i ? pieces[i] : fallback; };
    const std::string_view originator = piece_or(1, "WXR");
    const std::string_view event = piece_or(2, "EAS");
    const std::string_view area = piece_or(3, "006053+0030");
    const std::string_view sender = piece_or(5, "KMTR/NWS");  // piece 4, the issue time, is not shown

    std::vector<FrameField> fields{
        {"Originator / Event", "5..12", fmt::format("{} -> {}", originator, event)},
        {"FIPS & Purge", "13..24", std::string(area)},
        {"Issuing Station", "33..end", std::string(sender)},
    };
    return family_result("NOAA Weather Radio SAME / EAS Alert",
                         fmt::format("SAME {}/{} · Area/Valid {} · Sender {}", originator, event, area, sender),
                         std::move(fields), b, 64000, 95, true);
}

}  // namespace rf::dissect
