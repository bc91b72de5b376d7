/*
 * Keeps a shared room as a log of operations from which its state, root hash and suggested command
 * are derived again after each change to the log. Operations get a content hash as their id;
 * merging drops repeated ids and sorts by clock, actor and seq, so two replicas can be merged in
 * either direction and compared. A typed goal becomes a proposal kept outside the log, and
 * approval moves it into the log and triggers the derivation. The energy counters are running
 * totals changed only when a room is built or a goal is staged.
 */
#include "rf/collab/cowork.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "base/byte_order.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"

namespace rf {
namespace {

constexpr std::string_view kRoomId = "hwy1-bigsur-marlpit";
constexpr std::string_view kApprover = "cli-op";
constexpr std::string_view kApproverSurface = "desktop";

// Gives integers one byte layout for hashing whatever the host's own order. The width follows the
// argument's type, 4 bytes for a seq and 8 for a clock, so changing the type of either field
// changes every hash.
template <typename T>
std::array<uint8_t, sizeof(T)> little_endian(T v) {
    std::array<uint8_t, sizeof(T)> out{};
    base::store_le(out, 0, v, sizeof(T));
    return out;
}

// One operation as plain literals, so that the tables below can be constexpr. The id is missing
// because make_op computes it.
struct OpSeed {
    uint64_t clock;
    uint32_t seq;
    std::string_view actor, surface, actor_kind, author, key, value, note;
    uint32_t escrow_uj, settled_uj;
    bool ai_proposed, committed;
};

CoworkOp make_op(const OpSeed& s) {
    CoworkOp op;
    op.actor = s.actor;
    op.surface = s.surface;
    op.actor_kind = s.actor_kind;
    op.author = s.author;
    op.key = s.key;
    op.value = s.value;
    op.note = s.note;
    op.clock = s.clock;
    op.seq = s.seq;
    op.escrow_uj = s.escrow_uj;
    op.settled_uj = s.settled_uj;
    op.ai_proposed = s.ai_proposed;
    op.committed = s.committed;
    // The id comes last because the hash reads seq, clock, actor, key and value from the finished
    // operation.
    op.op_id = hash_cowork_op(op);
    return op;
}

// Log entries every new room starts with. Their escrow (40 + 60) and settled (12 + 18) amounts are
// part of the totals set in build_cowork_room.
constexpr OpSeed kSeedOps[] = {
    {101, 1, "op-vesk", "desktop", "human", "op-vesk", "center_khz", "915000",
     "Lock Coastal Marker corridor center frequency inside ISM 915 MHz.", 40, 12, false, true},
    {102, 2, "field-brix", "phone", "human", "field-brix", "paradigm_mode", "homomorphic",
     "Enable zero-trust LWE blind relay aggregation along coastal hop.", 60, 18, false, true},
};

// The proposal awaiting approval in a new room. Its clock and seq follow the two log entries, so
// once approved it sorts after them and its paradigm_mode replaces "homomorphic".
constexpr OpSeed kSeedProposal = {
    103,
    3,
    "zorvik-ai",
    "ai_cowork",
    "ai-proposed",
    "",
    "paradigm_mode",
    "probabilistic",
    "Engage 4-user p-bit Ising co-channel detector to absorb ridge burst congestion cleanly.",
    250,
    42,
    true,
    false};

struct SurfaceSeed {
    std::string_view actor, role, device, title;
};

constexpr SurfaceSeed kSurfaces[] = {
    {"op-vesk", "RF Lead", "desktop", "Spectrum & L-Match"},
    {"tech-ravn", "Mast Crew", "tablet", "Coherent DoA Polar"},
    {"field-brix", "Rover Tech", "phone", "HITL Co-Work Queue"},
    {"zorvik-ai", "AI Co-Worker", "ai_cowork", "Frontier PHY Optimizer"},
};

// Goal routing: the first row with a keyword contained in the lower-cased goal wins;
// the last row (no keywords) takes everything else.
struct GoalRoute {
    // Lower case only, since the goal is lower-cased before the search. Rows with fewer than three
    // keywords leave empty slots, which route_goal skips.
    std::array<std::string_view, 3> keywords;
    std::string_view tool;
    std::string_view argument;
    std::string_view rationale;
};

// Row order is priority: "match the relay" takes the homomorphic row, because "relay" is tried
// before "match". The row without keywords has to stay last, as route_goal returns the last
// element when nothing matched.
constexpr GoalRoute kGoalRoutes[] = {
    {{"dna", "oligo"},
     "paradigm_mode",
     "dna",
     "Archive corridor telemetry into homopolymer-safe 50% GC DNA oligonucleotide shards."},
    {{"homomorphic", "lwe", "relay"},
     "paradigm_mode",
     "homomorphic",
     "Route encrypted sensor sums through untrusted relay under LWE mod 4093 blind aggregation."},
    {{"quantum", "superdense", "steane"},
     "paradigm_mode",
     "quantum",
     "Activate 2-bit/qubit superdense telemetry with [[7,1,3]] Steane stabilizer syndrome check."},
    {{"reversible", "adiabatic", "fredkin"},
     "paradigm_mode",
     "reversible",
     "Switch to zero-erasure 4-of-8 balanced Fredkin adiabatic codec (94% charge recovery)."},
    {{"thermodynamic", "stochastic"},
     "paradigm_mode",
     "thermodynamic",
     "Engage Kramers bistable stochastic-resonance detector for sub-threshold link closure."},
    {{"neuromorphic", "spike", "aer"},
     "paradigm_mode",
     "neuromorphic",
     "Enable clockless AER inter-spike impulse bursts (< 1% TX duty cycle)."},
    {{"match"},
     "vna_match",
     "14.9nH_shunt_4.2pF_series",
     "Synthesize 50-Ohm L-network match dropping VSWR 1.08:1 -> 1.05:1 cleanly."},
    {{},
     "paradigm_mode",
     "probabilistic",
     "Stage 4-user co-channel p-bit Ising detector for overlapping burst recovery."},
};

// Keywords match anywhere in the text, also inside a longer word: "aerial" contains "aer" and
// selects the neuromorphic row. The reference points into the static table and stays valid.
const GoalRoute& route_goal(std::string_view goal_lower) {
    for (const GoalRoute& route : kGoalRoutes)
        for (std::string_view keyword : route.keywords)
            if (!keyword.empty() && base::contains(goal_lower, keyword)) return route;
    return kGoalRoutes[std::size(kGoalRoutes) - 1];
}

bool asks_for_cellular_band(std::string_view goal_lower) {
    return base::contains(goal_lower, "875") || base::contains(goal_lower, "cellular scan");
}

}  // namespace

// Author, note, energy amounts and the committed flag are left out, so an operation keeps its id
// when it is approved and a merge still recognises it.
std::string hash_cowork_op(const CoworkOp& op) {
    base::Blake3Hasher h;
    h.update(little_endian(op.seq));
    h.update(little_endian(op.clock));
    h.update(op.actor);
    h.update(op.key);
    h.update(op.value);
    return base::hex_encode_lower(h.finalize());
}

// Depends on the order of the operations, so logs must be sorted before their hashes are compared.
// The fields are fed in another order than in hash_cowork_op; changing either order changes the
// resulting hashes.
std::string hash_op_log(std::span<const CoworkOp> ops) {
    base::Blake3Hasher h;
    for (const CoworkOp& op : ops) {
        h.update(little_endian(op.clock));
        h.update(op.actor);
        h.update(little_endian(op.seq));
        h.update(op.key);
        h.update(op.value);
    }
    return base::hex_encode_lower(h.finalize());
}

// Clock decides first, then actor, then seq: at clock 110, "field-brix" with seq 11 comes before
// "tech-ravn" with seq 10. Operations equal in all three keep their input order, so merges agree
// in both directions only if that triple is unique among different operations.
void sort_op_log(std::vector<CoworkOp>& ops) {
    // string_view compares as unsigned bytes, a shorter common prefix first.
    std::stable_sort(ops.begin(), ops.end(), [](const CoworkOp& x, const CoworkOp& y) {
        if (x.clock != y.clock) return x.clock < y.clock;
        const int by_actor = std::string_view(x.actor).compare(y.actor);
        if (by_actor != 0) return by_actor < 0;
        return x.seq < y.seq;
    });
}

// The first copy of an id wins, and `a` is read before `b`. If both logs hold the same id with
// different unhashed fields, such as the committed flag, the copy from `a` is kept.
MergeResult merge_op_logs(std::span<const CoworkOp> a, std::span<const CoworkOp> b) {
    MergeResult out;
    out.ops.reserve(a.size() + b.size());
    std::unordered_set<std::string_view> seen;  // views into the inputs, which outlive this call
    seen.reserve(a.size() + b.size());
    for (std::span<const CoworkOp> log : {a, b})
        for (const CoworkOp& op : log)
            if (seen.insert(op.op_id).second) out.ops.push_back(op);
    sort_op_log(out.ops);
    out.root_hash = hash_op_log(out.ops);
    out.tombstone_bytes = 0;
    return out;
}

std::vector<CoworkOp> clone_op_log(std::span<const CoworkOp> ops) { return {ops.begin(), ops.end()}; }

// Must run after every change to room.ops. It replays the sorted log from nothing, so an operation
// that arrives late with an older clock still takes its proper place.
void derive_room_state(CoworkRoom& room) {
    sort_op_log(room.ops);
    room.state.clear();
    for (const CoworkOp& op : room.ops) {
        if (!op.committed) continue;
        auto it = std::find_if(room.state.begin(), room.state.end(),
                               [&](const auto& kv) { return kv.first == op.key; });
        // The last committed write to a key wins, while the key keeps the position of its first
        // appearance.
        if (it != room.state.end()) it->second = op.value;
        else room.state.emplace_back(op.key, op.value);
    }
    room.tombstone_bytes = 0;
    room.root_hash = hash_op_log(room.ops);
    // Used when no committed operation sets paradigm_mode. A new room has "homomorphic" committed,
    // so its command names that mode.
    std::string_view mode = "dna";
    for (const auto& [key, value] : room.state) {
        if (key == "paradigm_mode") {
            mode = value;
            break;
        }
    }
    room.suggested_command = fmt::format("zorvik-wave paradigm --mode {} && zorvik-wave cowork --room {}", mode,
                                         room.room_id);
}

CoworkRoom build_cowork_room() {
    CoworkRoom room;
    room.room_id = kRoomId;
    room.code = CheckStatus::Pass;
    for (const SurfaceSeed& s : kSurfaces)
        room.surfaces.push_back(
            {std::string(s.actor), std::string(s.role), std::string(s.device), std::string(s.title), true});
    for (const OpSeed& s : kSeedOps) room.ops.push_back(make_op(s));
    room.proposals.push_back(make_op(kSeedProposal));
    // Totals over the two log entries and the proposal: 40 + 60 + 250 = 350 escrowed, 12 + 18 + 42
    // = 72 settled, and the remaining 278 refunded. They are literals and must follow any change
    // to the seed tables, as must the counts in the status line.
    room.escrow_uj = 350;
    room.settled_uj = 72;
    room.refunded_uj = 278;
    room.tombstone_bytes = 0;
    room.ok = true;
    room.status_line = "4-Surface Co-Work Active · 0 B tombstones · 1 AI proposal awaiting human sign-off.";
    derive_room_state(room);
    return room;
}

// Each goal escrows 250 and splits it at once into settled and refunded parts, so escrow stays
// equal to their sum: a new room goes from 350 = 72 + 278 to 600 = 114 + 486. The log is
// untouched, so state and root hash need no new derivation.
void stage_cowork_goal(CoworkRoom& room, std::string_view goal) {
    const std::string goal_lower = base::to_lower_ascii(base::trim_unicode(goal));
    room.escrow_uj += 250;
    // Tested before routing, so a goal that also holds a routing keyword is still refused. A
    // refusal settles 4, refunds 246 and adds no proposal.
    if (asks_for_cellular_band(goal_lower)) {
        room.settled_uj += 4;
        room.refunded_uj += 246;
        room.code = CheckStatus::E0406;
        room.status_line =
            "E0406 statutory hold: 824-894 MHz cellular sweep blocked per 47 USC 302a(d); 246 uJ escrow refunded.";
        return;
    }
    const GoalRoute& route = route_goal(goal_lower);
    // The next seq and clock after everything in the room; seq 1 at clock 101 in an empty one.
    uint32_t max_seq = 0;
    uint64_t max_clock = 100;
    const bool empty = room.ops.empty() && room.proposals.empty();
    // The floor of 100 is for an empty room only; otherwise a room whose highest clock is 7 would
    // jump to 101 instead of 8. A new room, at clock 103 and seq 3, yields 104 and 4.
    if (!empty) max_clock = 0;
    for (const auto* list : {&room.ops, &room.proposals}) {
        for (const CoworkOp& op : *list) {
            max_seq = std::max(max_seq, op.seq);
            max_clock = std::max(max_clock, op.clock);
        }
    }
    const OpSeed proposal = {max_clock + 1,  max_seq + 1,     "zorvik-ai", "ai_cowork", "ai-proposed", "",   route.tool,
                             route.argument, route.rationale, 250,         42,          true,          false};
    room.proposals.push_back(make_op(proposal));
    room.code = CheckStatus::Pass;
    room.settled_uj += 42;
    room.refunded_uj += 208;
    room.status_line = fmt::format("Staged AI Co-Work op #{} ({}={}) · 42/250 uJ settled · awaiting human approval.",
                                   proposal.seq, route.tool, route.argument);
}

// Returns false and leaves the room unchanged when nothing is pending. Energy is not charged here,
// because staging has already settled it.
bool approve_last_proposal(CoworkRoom& room) {
    if (room.proposals.empty()) return false;
    // The search finds at least the last proposal itself; if several share its seq, the earliest
    // of them is taken.
    const uint32_t seq = room.proposals.back().seq;
    const auto it = std::find_if(room.proposals.begin(), room.proposals.end(),
                                 [seq](const CoworkOp& op) { return op.seq == seq; });
    CoworkOp op = std::move(*it);
    room.proposals.erase(it);
    op.author = fmt::format("{} ({})", kApprover, kApproverSurface);
    op.committed = true;
    room.ops.push_back(std::move(op));
    // Has to precede the status line, which quotes the new root hash.
    derive_room_state(room);
    room.status_line = fmt::format("Committed AI proposal #{} via {} on {} · root {}..", seq, kApprover,
                                   kApproverSurface, std::string_view(room.root_hash).substr(0, 12));
    return true;
}

// Lays out 24 bytes, giving 48 hex digits: four letters, two fixed bytes, the count in two bytes
// and the first 16 bytes of a digest of the root's hex text. Four operations give 0004 for the
// count; only its low 16 bits are kept.
std::string zwcg_wire_delta_hex(uint64_t op_count, std::string_view root_hex) {
    std::array<uint8_t, 24> delta{'Z', 'W', 'C', 'G', 0x00, 0x01};
    delta[6] = static_cast<uint8_t>(op_count >> 8);  // the count alone is big-endian
    delta[7] = static_cast<uint8_t>(op_count);
    const base::Blake3Digest root_digest = base::blake3_digest(root_hex);
    std::copy_n(root_digest.begin(), 16, delta.begin() + 8);
    return base::hex_encode_lower(delta);
}

CollabSyncReport sync_op_logs(std::span<const CoworkOp> log_a, std::span<const CoworkOp> log_b) {
    const MergeResult ab = merge_op_logs(log_a, log_b);
    const MergeResult ba = merge_op_logs(log_b, log_a);

    CollabSyncReport report;
    // Compares the operations as well as the hashes, because the root hash does not cover fields
    // such as author or committed.
    report.converged = ab.ops == ba.ops && ab.root_hash == ba.root_hash && ab.tombstone_bytes == 0 &&
                       ba.tombstone_bytes == 0;
    report.op_count = ab.ops.size();

    report.wire_delta_hex = zwcg_wire_delta_hex(report.op_count, ab.root_hash);

    report.summary = fmt::format("3-Surface ZWCG Merge: {} · {} ops · 0 B tombstones · hash {}..",
                                 report.converged ? "COMMUTATIVE == BIT-EXACT" : "DIVERGED", report.op_count,
                                 std::string_view(ab.root_hash).substr(0, 12));
    report.root_ab = ab.root_hash;
    report.root_ba = ba.root_hash;
    report.tombstone_bytes = 0;
    return report;
}

// Both logs share the room's two operations and add one each at the same clock, so the six entries
// merge to four and the actor name decides the order of the new ones.
CollabSyncReport run_collab_sync() {
    const CoworkRoom room = build_cowork_room();
    const CoworkOp tablet = make_op({110, 10, "tech-ravn", "tablet", "human", "tech-ravn", "az_deg", "130",
                                     "Mast alignment peak at 130 deg azimuth.", 20, 9, false, true});
    const CoworkOp phone = make_op({110, 11, "field-brix", "phone", "human", "field-brix", "paradigm_mode", "dna",
                                    "Seal storm archive into 20-nt DNA oligo fountain.", 30, 11, false, true});
    std::vector<CoworkOp> log_a = clone_op_log(room.ops);
    log_a.push_back(tablet);
    std::vector<CoworkOp> log_b = clone_op_log(room.ops);
    log_b.push_back(phone);
    return sync_op_logs(log_a, log_b);
}

}  // namespace rf
