/*
 * Checks which graphs of nodes and wires are accepted, and which graphs the builders return.
 * Validation takes the two lists directly, so the first test feeds it small hand-made cases and
 * the default-graph test feeds it built nodes with one wire changed. The stage tests rest on the
 * same default graph: a known stage adds one node and one wire, and the totals grow by that node's
 * costs. Positions in both lists are part of what is compared, so reordering a built graph breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rf/mission/flowgraph.hpp"

namespace {
namespace flowgraph_test {

using rf::FlowNode;
using rf::FlowWire;

// The id doubles as the display name, and the other fields are fixed because the validation cases
// differ only in ids and wires.
FlowNode node(const char* id) { return {id, id, "Test", 1, 1, true}; }
FlowWire wire(const char* from, const char* to, bool delayed = false) { return {from, to, "T", delayed}; }

// The error texts are compared in full, so rewording one in the validator means changing it here
// too.
constexpr const char* kLoop = "algebraic feedback loop without unit_delay_z1 register";
constexpr const char* kUnknownSource = "wire references unknown source node";
constexpr const char* kUnknownSink = "wire references unknown sink node";

TEST(Flowgraph, Validation) {
    struct Case {
        const char* name;
        std::vector<FlowNode> nodes;
        std::vector<FlowWire> wires;
        // A null pointer means that the graph must be accepted.
        const char* error;
    };
    // The rows fix the order of the checks: an empty node list first, then the wires in list order
    // with the source looked up before the sink, and loops last. A delayed wire breaks a loop but
    // still needs both of its ends to exist.
    const Case kCases[] = {
        {"empty", {}, {}, "empty flowgraph"},
        {"empty beats wire faults", {}, {wire("x", "y")}, "empty flowgraph"},
        {"one node", {node("a")}, {}, nullptr},
        {"chain", {node("a"), node("b"), node("c")}, {wire("a", "b"), wire("b", "c")}, nullptr},
        {"both ends missing: source", {node("a")}, {wire("x", "y")}, kUnknownSource},
        {"sink missing", {node("a")}, {wire("a", "y")}, kUnknownSink},
        {"first failing wire decides", {node("a")}, {wire("a", "y"), wire("x", "a")}, kUnknownSink},
        {"wire faults before loops", {node("a")}, {wire("a", "a"), wire("x", "a")}, kUnknownSource},
        {"delayed wires are looked up too", {node("a")}, {wire("a", "y", true)}, kUnknownSink},
        {"two-node loop", {node("a"), node("b")}, {wire("a", "b"), wire("b", "a")}, kLoop},
        {"loop broken on the way back", {node("a"), node("b")}, {wire("a", "b"), wire("b", "a", true)}, nullptr},
        {"loop broken on the way out", {node("a"), node("b")}, {wire("a", "b", true), wire("b", "a")}, nullptr},
        {"self-loop", {node("a")}, {wire("a", "a")}, kLoop},
        {"delayed self-loop", {node("a")}, {wire("a", "a", true)}, nullptr},
        {"loop downstream of a source",
         {node("s"), node("a"), node("b"), node("c")},
         {wire("s", "a"), wire("a", "b"), wire("b", "c"), wire("c", "a")},
         kLoop},
        {"diamond",
         {node("a"), node("b"), node("c"), node("d")},
         {wire("a", "b"), wire("a", "c"), wire("b", "d"), wire("c", "d")},
         nullptr},
        {"parallel wires", {node("a"), node("b")}, {wire("a", "b"), wire("a", "b")}, nullptr},
        // Duplicate ids: wires attach to the first, the second stays free.
        {"duplicate id", {node("a"), node("a")}, {wire("a", "a", true)}, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto valid = rf::validate_flowgraph(c.nodes, c.wires);
        if (c.error) {
            ASSERT_FALSE(valid.ok());
            EXPECT_EQ(valid.error(), c.error);
        } else {
            // The message is streamed only when the expectation fails, so error() is not called on
            // a valid result.
            EXPECT_TRUE(valid.ok()) << valid.error();
        }
    }
}

TEST(Flowgraph, DefaultGraph) {
    const auto on = rf::build_default_flowgraph(true);
    const std::vector<FlowNode> kNodes = {
        {"dma_iq", "Zero-Copy IQ Ring", "Sensing", 4, 2, true},
        {"fir_q16", "Polyphase FIR Q16", "String", 12, 9, true},
        {"fft_fixed", "Fixed-Point FFT64", "Inference", 18, 14, true},
        {"cfar_61pj", "CFAR 61 pJ Gate", "Control", 1, 1, true},
        {"adp_demod", "Adaptive IQ Demod", "Inference", 145, 140, true},
        {"ext_dis", "Sandboxed Dissector", "Network", 15, 11, true},
    };
    // The AFC_ERR wire closes the ring fir_q16, fft_fixed, cfar_61pj, adp_demod, and it is the one
    // wire marked as delayed. That mark is what makes the graph valid.
    const std::vector<FlowWire> kWires = {
        {"dma_iq", "fir_q16", "IQ_CI16", false},     {"fir_q16", "fft_fixed", "Q16_VEC64", false},
        {"fft_fixed", "cfar_61pj", "PSD_DB", false}, {"cfar_61pj", "adp_demod", "GATE_TRIG", false},
        {"adp_demod", "fir_q16", "AFC_ERR", true},   {"adp_demod", "ext_dis", "BYTES_48B", false},
    };
    EXPECT_EQ(on.nodes, kNodes);
    EXPECT_EQ(on.wires, kWires);
    EXPECT_EQ(on.verdict, "Z^-1 DAG VERIFIED (0 algebraic loops \u00b7 AFC feedback registered)");
    // The length is in bytes: the middle dot takes two in UTF-8, so 63 characters make 64.
    EXPECT_EQ(on.verdict.size(), 64u);

    // Clearing the flag changes the demodulator row only.
    const auto off = rf::build_default_flowgraph(false);
    auto expected = on;
    // Only the settled figure drops to 0. The demodulator's escrow of 145 stays, and so does the
    // verdict.
    expected.nodes[4].settled_uj = 0;
    expected.nodes[4].active = false;
    EXPECT_EQ(off, expected);

    // Without its z^-1 register the AFC feedback is an algebraic loop.
    auto wires = on.wires;
    wires[4].unit_delay_z1 = false;
    EXPECT_EQ(rf::validate_flowgraph(on.nodes, wires).error(), kLoop);
}

TEST(Flowgraph, StageVariants) {
    struct Case {
        const char* key;
        const char* stage_id;
        size_t nodes;
        uint32_t escrow, settled;
    };
    // Without a stage the escrow is 4 + 12 + 18 + 1 + 145 + 15 = 195, and the settled sum is 2 + 9
    // + 14 + 1 + 0 + 11 = 37, as the demodulator is off. The dc_iq_cal node adds 5 and 4, giving
    // 200 and 41.
    constexpr Case kCases[] = {
        {"dc_iq_cal", "dc_iq_cal", 7, 200, 41},
        {"  DC_IQ_Cal\t", "dc_iq_cal", 7, 200, 41},  // trimmed and lower-cased
        {"polyphase_arb", "polyphase_arb", 7, 206, 46},
        {"costas_pll", "costas_pll", 7, 211, 49},
        {"notch_50hz", "notch_50hz", 7, 202, 42},
        {"bogus", "bogus", 6, 195, 37},  // no row: nothing inserted
        {"dc_iq_cal2", "dc_iq_cal2", 6, 195, 37},
        {"", "none", 6, 195, 37},
        {" \t ", "none", 6, 195, 37},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        const auto g = rf::build_stage_flowgraph(c.key);
        EXPECT_TRUE(g.valid);
        // An unknown key is still reported as the stage id although it inserts nothing; a blank
        // key becomes "none".
        EXPECT_EQ(g.stage_id, c.stage_id);
        EXPECT_EQ(g.nodes.size(), c.nodes);
        // Both lists have six entries by default and grow by one together, so one number serves
        // for both.
        EXPECT_EQ(g.wires.size(), c.nodes);
        EXPECT_EQ(g.total_escrow_uj, c.escrow);
        EXPECT_EQ(g.total_settled_uj, c.settled);
        EXPECT_EQ(g.verdict, "Z^-1 DAG VERIFIED (" + std::to_string(c.nodes) + " nodes, " + std::to_string(c.nodes) +
                                 " wires \u00b7 stage=" + c.stage_id + ")");
        // The demodulator is at index 4 of the six default nodes and moves to 5 when a stage is
        // inserted ahead of it.
        EXPECT_FALSE(g.nodes[4 + (c.nodes - 6)].active);  // the demodulator stays off
    }
}

TEST(Flowgraph, SystemStageIsInsertedAfterTheIqRing) {
    // Called without a key, the builder picks dc_iq_cal.
    const auto g = rf::build_stage_flowgraph();
    EXPECT_EQ(g.verdict, "Z^-1 DAG VERIFIED (7 nodes, 7 wires \u00b7 stage=dc_iq_cal)");
    ASSERT_EQ(g.nodes.size(), 7u);
    EXPECT_EQ(g.nodes[0].id, "dma_iq");
    EXPECT_EQ(g.nodes[1], (FlowNode{"dc_iq_cal", "DC Block & IQ Balance", "String", 5, 4, true}));
    EXPECT_EQ(g.nodes[2].id, "fir_q16");
    ASSERT_EQ(g.wires.size(), 7u);
    // The wire that ran from dma_iq to fir_q16 now ends at the new stage and keeps its place and
    // type. The wire from the stage to fir_q16 is appended last, so the feedback wire stays at
    // index 4.
    EXPECT_EQ(g.wires[0], (FlowWire{"dma_iq", "dc_iq_cal", "IQ_CI16", false}));
    EXPECT_EQ(g.wires[4], (FlowWire{"adp_demod", "fir_q16", "AFC_ERR", true}));
    EXPECT_EQ(g.wires[6], (FlowWire{"dc_iq_cal", "fir_q16", "CAL_IQ", false}));
    EXPECT_EQ(g.total_escrow_uj, 200u);
    EXPECT_EQ(g.total_settled_uj, 41u);
}

}  // namespace flowgraph_test
}  // namespace
