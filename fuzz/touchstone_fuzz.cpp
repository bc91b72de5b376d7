// libFuzzer target: any bytes as a Touchstone text through the 1-port analysis, the
// 2-port rows and report, and the SPICE netlist, at targets from both ends of the range;
// the matcher fed the text in pieces keeps what the whole-text readers find.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "rf/vna/touchstone.hpp"

namespace {

// Checks one text at one target, first each reader's values against their ranges, then the readers
// against each other. The whole-text results m and rows serve as the reference for the piecewise
// matcher.
void check_text(std::string_view text, uint64_t target_khz) {
    const rf::TouchstoneMatch m = rf::analyze_touchstone_s1p(text, target_khz);
    if (m.point_count != m.points.size() || m.valid == m.points.empty()) __builtin_trap();
    for (const rf::TouchstonePoint& p : m.points)
        if (p.freq_khz < 1 || p.vswr_x100 < 100 || p.vswr_x100 > 19900 || p.r_ohm_x100 < 10) __builtin_trap();

    const std::vector<rf::S2pRow> rows = rf::read_touchstone_s2p_rows(text);
    for (const rf::S2pRow& row : rows) {
        if (row.freq_khz < 1) __builtin_trap();
        for (const rf::ComplexMilli z : {row.s11, row.s21, row.s12, row.s22})
            if (z.re < -32000 || z.re > 32000 || z.im < -32000 || z.im > 32000) __builtin_trap();
        // Each component is bounded on its own, so 995 in both passes although the magnitude is
        // then about 1407.
        if (row.s11_match.re < -995 || row.s11_match.re > 995 || row.s11_match.im < -995 || row.s11_match.im > 995)
            __builtin_trap();
        const rf::RollettFactor k = rf::rollett_factor(row);
        if (k.k_x100 < -999 || k.k_x100 > 9999) __builtin_trap();
    }

    const rf::S2pMatchReport report = rf::match_touchstone_s2p(text, target_khz);
    if (report.summary.empty() || report.netlist.empty() || report.netlist.back() != '\n') __builtin_trap();

    // Pieces of 1 to 16 bytes, their sizes taken from the text itself.
    rf::S2pMatcher matcher(target_khz);
    for (size_t at = 0; at < text.size();) {
        // The cast keeps the remainder non-negative where char is signed: byte 0xFF gives 255 % 16
        // + 1 = 16, while -1 % 16 + 1 would be 0 and the loop would never advance.
        const size_t len = std::min<size_t>(1 + static_cast<uint8_t>(text[at]) % 16, text.size() - at);
        matcher.feed(text.substr(at, len));
        at += len;
    }
    // finish() runs before the count is read, since || evaluates left to right.
    if (matcher.finish() != report || matcher.s2p_row_count() != rows.size()) __builtin_trap();
    // Subtracts the smaller from the larger, as an unsigned difference would otherwise wrap.
    const auto distance = [target_khz](const rf::S2pRow& row) {
        return row.freq_khz > target_khz ? row.freq_khz - target_khz : target_khz - row.freq_khz;
    };
    const rf::S2pRow* nearest = nullptr;
    // The strict comparison keeps the earlier row on a tie: at target 915000, 914000 followed by
    // 916000 leaves 914000.
    for (const rf::S2pRow& row : rows)
        if (nearest == nullptr || distance(row) < distance(*nearest)) nearest = &row;
    // Must come before the next check, which dereferences the matcher's row.
    if ((nearest == nullptr) != !matcher.nearest_s2p_row()) __builtin_trap();
    if (nearest != nullptr && *nearest != *matcher.nearest_s2p_row()) __builtin_trap();
    // Only the point list is dropped; point_count stays and is still compared.
    rf::TouchstoneMatch without_points = m;
    without_points.points.clear();
    if (matcher.one_port_match() != without_points) __builtin_trap();

    const std::string netlist = rf::write_spice_match_netlist(text, target_khz);
    if (m.valid != netlist.starts_with("* ZorvikMesa Ruza SPICE 50-Ohm Match Netlist @ ")) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_text(text, 0);
    check_text(text, 915'000);
    check_text(text, std::numeric_limits<uint64_t>::max());
    return 0;
}
