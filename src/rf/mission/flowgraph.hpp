// The receive chain as a dataflow graph: processing nodes joined by typed wires. A wire
// through a unit-delay register (z^-1) breaks a feedback loop; a cycle made only of
// wires without one is an algebraic loop, which validation refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "rf/checks/check_status.hpp"

namespace rf {

struct FlowNode {
    std::string id;  // unique within a graph
    std::string title;
    std::string category;
    uint32_t escrow_uj = 0;   // energy reserved for the node
    uint32_t settled_uj = 0;  // energy actually settled
    bool active = false;
    bool operator==(const FlowNode&) const = default;
};

struct FlowWire {
    std::string from;  // node id
    std::string to;    // node id
    std::string signal_type;
    bool unit_delay_z1 = false;  // the wire passes through a z^-1 register
    bool operator==(const FlowWire&) const = default;
};

struct FlowgraphReport {
    std::vector<FlowNode> nodes;
    std::vector<FlowWire> wires;
    std::string verdict;
    bool operator==(const FlowgraphReport&) const = default;
};

struct StageFlowgraph {
    std::string stage_id;  // the trimmed, lower-cased stage key; "none" when empty
    std::string verdict;
    std::vector<FlowNode> nodes;
    std::vector<FlowWire> wires;
    uint32_t total_escrow_uj = 0;
    uint32_t total_settled_uj = 0;
    bool valid = false;
    bool operator==(const StageFlowgraph&) const = default;
};

// The stage the system inserts into its receive chain.
constexpr std::string_view DEFAULT_STAGE_KEY = "dc_iq_cal";

// Success when the graph is valid, else the fixed message of the first fault found:
// an empty graph, a wire to an unknown node, or an algebraic loop.
base::Status validate_flowgraph(std::span<const FlowNode> nodes, std::span<const FlowWire> wires);

// The six-node receive chain; the demodulator node follows demod_active.
FlowgraphReport build_default_flowgraph(bool demod_active);

// The default chain (demodulator off) with one calibration stage inserted after the IQ
// ring; a key that names no stage inserts nothing.
StageFlowgraph build_stage_flowgraph(std::string_view stage_key);
inline StageFlowgraph build_stage_flowgraph() { return build_stage_flowgraph(DEFAULT_STAGE_KEY); }

}  // namespace rf
