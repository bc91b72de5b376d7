#include "rf/mission/flowgraph.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace rf {
namespace {

struct StagePreset {
    std::string_view key;
    std::string_view title;
    std::string_view category;
    uint32_t escrow_uj;
    uint32_t settled_uj;
};

constexpr StagePreset kStagePresets[] = {
    {"dc_iq_cal", "DC Block & IQ Balance", "String", 5, 4},
    {"polyphase_arb", "Rational P/Q Resampler", "Control", 11, 9},
    {"costas_pll", "Integer Costas Carrier PLL", "Inference", 16, 12},
    {"notch_50hz", "Narrowband Spur Notch", "Sensing", 7, 5},
};

// First node whose id equals the text.
std::optional<size_t> find_node(std::span<const FlowNode> nodes, std::string_view id) {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == id) return i;
    return std::nullopt;
}

std::vector<FlowNode> default_nodes(bool demod_active) {
    return {
        {"dma_iq", "Zero-Copy IQ Ring", "Sensing", 4, 2, true},
        {"fir_q16", "Polyphase FIR Q16", "String", 12, 9, true},
        {"fft_fixed", "Fixed-Point FFT64", "Inference", 18, 14, true},
        {"cfar_61pj", "CFAR 61 pJ Gate", "Control", 1, 1, true},
        {"adp_demod", "Adaptive IQ Demod", "Inference", 145, demod_active ? 140u : 0u, demod_active},
        {"ext_dis", "Sandboxed Dissector", "Network", 15, 11, true},
    };
}

std::vector<FlowWire> default_wires() {
    return {
        {"dma_iq", "fir_q16", "IQ_CI16", false},      {"fir_q16", "fft_fixed", "Q16_VEC64", false},
        {"fft_fixed", "cfar_61pj", "PSD_DB", false},  {"cfar_61pj", "adp_demod", "GATE_TRIG", false},
        {"adp_demod", "fir_q16", "AFC_ERR", true},  // the AFC feedback runs through z^-1
        {"adp_demod", "ext_dis", "BYTES_48B", false},
    };
}

}  // namespace

base::Status validate_flowgraph(std::span<const FlowNode> nodes, std::span<const FlowWire> wires) {
    if (nodes.empty()) return base::Status::failure("empty flowgraph");
    // Outgoing edges per node, in the order the wires list them; delayed wires add none.
    std::vector<std::vector<size_t>> targets(nodes.size());
    std::vector<size_t> incoming(nodes.size(), 0);
    for (const FlowWire& w : wires) {
        const auto from = find_node(nodes, w.from);
        if (!from) return base::Status::failure("wire references unknown source node");
        const auto to = find_node(nodes, w.to);
        if (!to) return base::Status::failure("wire references unknown sink node");
        if (w.unit_delay_z1) continue;
        targets[*from].push_back(*to);
        ++incoming[*to];
    }
    // Kahn's algorithm: every node is reached exactly when no undelayed cycle holds it back.
    std::vector<size_t> stack;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (incoming[i] == 0) stack.push_back(i);
    size_t counted = 0;
    while (!stack.empty()) {
        const size_t n = stack.back();
        stack.pop_back();
        ++counted;
        for (size_t t : targets[n])
            if (--incoming[t] == 0) stack.push_back(t);
    }
    if (counted < nodes.size()) return base::Status::failure("algebraic feedback loop without unit_delay_z1 register");
    return {};
}

FlowgraphReport build_default_flowgraph(bool demod_active) {
    FlowgraphReport report{default_nodes(demod_active), default_wires(), {}};
    const auto valid = validate_flowgraph(report.nodes, report.wires);
    report.verdict = !valid ? valid.error() : "Z^-1 DAG VERIFIED (0 algebraic loops \u00b7 AFC feedback registered)";
    return report;
}

StageFlowgraph build_stage_flowgraph(std::string_view stage_key) {
    StageFlowgraph g;
    g.nodes = default_nodes(false);
    g.wires = default_wires();
    const std::string key = base::normalize_choice(stage_key);
    for (const StagePreset& s : kStagePresets) {
        if (s.key != key) continue;
        g.nodes.insert(g.nodes.begin() + 1,
                       FlowNode{key, std::string(s.title), std::string(s.category), s.escrow_uj, s.settled_uj, true});
        for (FlowWire& w : g.wires) {
            if (w.from == "dma_iq" && w.to == "fir_q16") {
                w.to = key;
                break;
            }
        }
        g.wires.push_back({key, "fir_q16", "CAL_IQ", false});
        break;
    }
    g.stage_id = key.empty() ? "none" : key;
    for (FlowWire& w : g.wires) {
        if (w.from == "adp_demod" && w.to == "fir_q16") {
            w.unit_delay_z1 = true;
            break;
        }
    }
    const auto valid = validate_flowgraph(g.nodes, g.wires);
    g.valid = valid.ok();
    g.verdict = !valid ? fmt::format("{}: {}", check_status_text(CheckStatus::Loop), valid.error())
                       : fmt::format("Z^-1 DAG VERIFIED ({} nodes, {} wires \u00b7 stage={})", g.nodes.size(),
                                     g.wires.size(), g.stage_id);
    for (const FlowNode& n : g.nodes) {
        g.total_escrow_uj += n.escrow_uj;
        g.total_settled_uj += n.settled_uj;
    }
    return g;
}

}  // namespace rf
