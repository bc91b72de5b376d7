/*
 * Checks the hashing, merging and room handling of the co-work operation logs. The tests rebuild
 * the hashed byte strings themselves and compare their BLAKE3 values with the ids and roots from
 * rf, so field order and widths are pinned apart from the code under test. Merge tests feed small
 * logs built by op() and look at order, duplicates and convergence. Room tests start mostly from
 * build_cowork_room(), stage a goal, which either adds a proposal or raises a hold, and then
 * approve the last proposal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/hex.hpp"
#include "rf/collab/cowork.hpp"

namespace {
namespace cowork_test {

constexpr std::string_view kEmptyRoot = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";

// Lowest byte first: 0x0102 with width 4 gives 02 01 00 00. The cast keeps the low 8 bits of each
// shifted value, and width must not pass 8, since shifting a 64-bit value by 64 is undefined.
void append_le(std::string& bytes, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
}

// The id preimage: seq (4 bytes LE), clock (8 bytes LE), actor, key, value, no separators.
std::string id_preimage(const rf::CoworkOp& op) {
    // For clock 7, actor "x", seq 1, key "k" and value "v" this is 01 00 00 00, then 07 and seven
    // zero bytes, then xkv: 15 bytes.
    std::string bytes;
    append_le(bytes, op.seq, 4);
    append_le(bytes, op.clock, 8);
    return bytes + op.actor + op.key + op.value;
}

// The root preimage: per op clock (8 LE), actor, seq (4 LE), key, value.
std::string root_preimage(const std::vector<rf::CoworkOp>& ops) {
    // The same op as a one-op log gives 07 and seven zero bytes, x, 01 00 00 00, then kv. Ops
    // follow one another in log order, so reordering them changes the root.
    std::string bytes;
    for (const auto& op : ops) {
        append_le(bytes, op.clock, 8);
        bytes += op.actor;
        append_le(bytes, op.seq, 4);
        bytes += op.key + op.value;
    }
    return bytes;
}

rf::CoworkOp op(uint64_t clock, std::string actor, uint32_t seq, std::string key = "k", std::string value = "v",
                std::string note = "") {
    rf::CoworkOp o;
    o.clock = clock;
    o.actor = std::move(actor);
    o.seq = seq;
    o.key = std::move(key);
    o.value = std::move(value);
    o.note = std::move(note);
    o.committed = true;
    // The id comes last, once the fields it covers are set. A test that alters clock, actor, seq,
    // key or value afterwards would leave a stale id.
    o.op_id = rf::hash_cowork_op(o);
    return o;
}

std::vector<std::string> actors_of(const std::vector<rf::CoworkOp>& ops) {
    std::vector<std::string> out;
    for (const auto& o : ops) out.push_back(o.actor);
    return out;
}

TEST(CoworkHash, IdAndRootAreBlake3OfTheirByteStrings) {
    const rf::CoworkRoom room = rf::build_cowork_room();
    std::vector<rf::CoworkOp> all = room.ops;
    // Proposals carry ids of the same kind but are not part of the room's root, which the check
    // below takes over ops alone.
    all.insert(all.end(), room.proposals.begin(), room.proposals.end());
    ASSERT_EQ(all.size(), 3u);
    for (const auto& o : all) {
        SCOPED_TRACE(o.actor);
        EXPECT_EQ(o.op_id, base::blake3_hex(id_preimage(o)));
        EXPECT_EQ(rf::hash_cowork_op(o), o.op_id);
    }
    EXPECT_EQ(room.root_hash, base::blake3_hex(root_preimage(room.ops)));
    // The two preimages order their fields differently, so an op's id is not the root of
    // the one-op log.
    EXPECT_NE(rf::hash_op_log({&all[0], 1}), all[0].op_id);
    EXPECT_EQ(rf::hash_op_log({}), kEmptyRoot);

    // Large counters reach every byte of their fields.
    const rf::CoworkOp wide = op(0x0102030405060708ull, "a", 0xA1B2C3D4u);
    // The clock and seq bytes all differ, so a dropped or swapped byte shows: seq goes in as D4 C3
    // B2 A1.
    EXPECT_EQ(wide.op_id, base::blake3_hex(id_preimage(wide)));
    EXPECT_EQ(rf::hash_op_log({&wide, 1}), base::blake3_hex(root_preimage({wide})));
}

TEST(CoworkHash, UnhashedFieldsChangeNeitherIdNorRoot) {
    const rf::CoworkOp base = op(7, "x", 1);
    const std::string root = rf::hash_op_log({&base, 1});
    using Mutation = void (*)(rf::CoworkOp&);
    // Each entry alters one field outside the preimages. The last one also shows that hash_op_log
    // counts uncommitted ops; leaving them out is up to the code that folds the state.
    const Mutation kMutations[] = {
        [](rf::CoworkOp& o) { o.surface = "tablet"; },
        [](rf::CoworkOp& o) { o.author = "someone"; },
        [](rf::CoworkOp& o) { o.actor_kind = "ai-proposed"; },
        [](rf::CoworkOp& o) { o.note = "changed"; },
        [](rf::CoworkOp& o) { o.escrow_uj = 99; },
        [](rf::CoworkOp& o) { o.settled_uj = 98; },
        [](rf::CoworkOp& o) { o.ai_proposed = true; },
        [](rf::CoworkOp& o) { o.committed = false; },
    };
    for (size_t i = 0; i < std::size(kMutations); ++i) {
        SCOPED_TRACE(i);
        rf::CoworkOp changed = base;
        kMutations[i](changed);
        EXPECT_EQ(rf::hash_cowork_op(changed), base.op_id);
        EXPECT_EQ(rf::hash_op_log({&changed, 1}), root);
    }
    // Each hashed field does change the id.
    EXPECT_NE(op(8, "x", 1).op_id, base.op_id);
    EXPECT_NE(op(7, "y", 1).op_id, base.op_id);
    EXPECT_NE(op(7, "x", 2).op_id, base.op_id);
    EXPECT_NE(op(7, "x", 1, "k2").op_id, base.op_id);
    EXPECT_NE(op(7, "x", 1, "k", "v2").op_id, base.op_id);
}

TEST(CoworkMerge, OrderIsClockThenBytewiseActorThenSeqStable) {
    struct Case {
        std::vector<rf::CoworkOp> log;
        std::vector<std::string> actors;
    };
    // Actors compare as raw bytes: B is 66 and a is 97, while 0xC3 is 195 against 122 for z. With
    // signed chars 0xC3 would be negative and sort first.
    const Case kCases[] = {
        {{op(5, "abc", 1), op(5, "ab", 1)}, {"ab", "abc"}},          // shorter common prefix first
        {{op(5, "a", 1), op(5, "B", 1)}, {"B", "a"}},                // byte order, no case folding
        {{op(5, "\xC3\xA9", 1), op(5, "z", 1)}, {"z", "\xC3\xA9"}},  // bytes compare unsigned
        {{op(9, "a", 1), op(5, "z", 1)}, {"z", "a"}},                // clock before actor
        {{op(5, "a", 2, "k1"), op(5, "a", 1, "k2")}, {"a", "a"}},    // then seq
    };
    for (const auto& c : kCases) {
        const auto merged = rf::merge_op_logs(c.log, {});
        EXPECT_EQ(actors_of(merged.ops), c.actors);
    }
    // Both ops of the fifth row have the same actor, so its actor list cannot show the order; seq
    // has to be looked at. The index depends on the row's place in the table.
    const auto by_seq = rf::merge_op_logs(kCases[4].log, {});
    EXPECT_EQ(by_seq.ops[0].seq, 1u);

    // Ops equal in clock, actor and seq keep their incoming order.
    const std::vector<rf::CoworkOp> ties = {op(5, "a", 1, "k", "first"), op(5, "a", 1, "k", "second"), op(4, "a", 1)};
    const auto merged = rf::merge_op_logs(ties, {});
    // The two values give the ties different ids, so neither is dropped as a duplicate; the op at
    // clock 4 moves ahead of them.
    ASSERT_EQ(merged.ops.size(), 3u);
    EXPECT_EQ(merged.ops[1].value, "first");
    EXPECT_EQ(merged.ops[2].value, "second");
}

TEST(CoworkMerge, UnionKeepsTheFirstCopyOfEachId) {
    const std::vector<rf::CoworkOp> empty;
    const auto nothing = rf::merge_op_logs(empty, empty);
    EXPECT_TRUE(nothing.ops.empty());
    EXPECT_EQ(nothing.root_hash, kEmptyRoot);
    EXPECT_EQ(nothing.tombstone_bytes, 0u);

    // A log merged with itself holds each op once, sorted; duplicates inside one log go too.
    const std::vector<rf::CoworkOp> log = {op(3, "b", 1), op(1, "a", 1), op(3, "b", 1)};
    const auto self = rf::merge_op_logs(log, log);
    EXPECT_EQ(actors_of(self.ops), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(self.root_hash, base::blake3_hex(root_preimage(self.ops)));

    // Two copies differing only in the note share an id: the first argument's survives,
    // the roots agree and the logs do not.
    const std::vector<rf::CoworkOp> a = {op(1, "a", 1, "k", "v", "from a")};
    const std::vector<rf::CoworkOp> b = {op(1, "a", 1, "k", "v", "from b")};
    const auto ab = rf::merge_op_logs(a, b);
    const auto ba = rf::merge_op_logs(b, a);
    ASSERT_EQ(ab.ops.size(), 1u);
    EXPECT_EQ(ab.ops[0].note, "from a");
    EXPECT_EQ(ba.ops[0].note, "from b");
    EXPECT_EQ(ab.root_hash, ba.root_hash);
    const auto sync = rf::sync_op_logs(a, b);
    // Convergence therefore asks for more than equal roots: the notes differ although no hashed
    // byte does.
    EXPECT_FALSE(sync.converged);
    EXPECT_EQ(sync.root_ab, sync.root_ba);

    // The inputs are left as they were.
    EXPECT_EQ(log[0].actor, "b");
    EXPECT_EQ(log.size(), 3u);
}

TEST(CoworkMerge, DistinctOpsWithEqualSortKeysDiverge) {
    const std::vector<rf::CoworkOp> a = {op(110, "x", 5, "mode", "dna")};
    const std::vector<rf::CoworkOp> b = {op(110, "x", 5, "mode", "quantum")};
    const auto ab = rf::merge_op_logs(a, b);
    const auto ba = rf::merge_op_logs(b, a);
    // The values differ, so do the ids, and both ops stay. Clock 110, actor and seq 5 tie, so the
    // stable sort keeps the first argument's op ahead and each merge direction gets its own order
    // and root.
    ASSERT_EQ(ab.ops.size(), 2u);
    EXPECT_EQ(ab.ops[0].value, "dna");
    EXPECT_EQ(ba.ops[0].value, "quantum");
    EXPECT_NE(ab.root_hash, ba.root_hash);

    const auto sync = rf::sync_op_logs(a, b);
    EXPECT_FALSE(sync.converged);
    EXPECT_EQ(sync.root_ab, ab.root_hash);
    EXPECT_EQ(sync.root_ba, ba.root_hash);
    EXPECT_EQ(sync.summary,
              "3-Surface ZWCG Merge: DIVERGED · 2 ops · 0 B tombstones · hash " + ab.root_hash.substr(0, 12) + "..");
}

TEST(CoworkMerge, WireDeltaCountIsBigEndianModulo65536) {
    const std::string root(kEmptyRoot);
    // The digest is taken over the root's hex text, not over the bytes that text stands for, and
    // the delta keeps only its first 16 bytes.
    const base::Blake3Digest digest = base::blake3_digest(root);
    const std::string tail = base::hex_encode_lower(std::span(digest).first(16));
    struct Case {
        uint64_t count;
        std::string_view count_hex;
    };
    // Two bytes carry the count, high byte first: 0x0102 gives 0102, and 65540 wraps to 65540 -
    // 65536 = 4.
    constexpr Case kCases[] = {{0, "0000"},     {4, "0004"},     {0x0102, "0102"},
                               {65535, "ffff"}, {65540, "0004"}, {0x1234567890ABCDEFull, "cdef"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(rf::zwcg_wire_delta_hex(c.count, root), "5a5743470001" + std::string(c.count_hex) + tail);
    }
    // The report's count is that of merge(a, b).
    std::vector<rf::CoworkOp> log;
    // The clocks 0 to 257 make 258 distinct ids, so the merge of the log with itself still counts
    // 258, not 516.
    for (uint32_t i = 0; i < 0x0102; ++i) log.push_back(op(i, "a", 1));
    const auto sync = rf::sync_op_logs(log, log);
    EXPECT_EQ(sync.op_count, 0x0102u);
    EXPECT_EQ(sync.wire_delta_hex, rf::zwcg_wire_delta_hex(0x0102, sync.root_ab));
}

TEST(CoworkRoom, SeededRoom) {
    const rf::CoworkRoom room = rf::build_cowork_room();
    EXPECT_EQ(room.room_id, "hwy1-bigsur-marlpit");
    EXPECT_EQ(rf::check_status_text(room.code), "PASS");
    ASSERT_EQ(room.surfaces.size(), 4u);
    EXPECT_EQ(room.surfaces[3].title, "Frontier PHY Optimizer");
    const std::vector<std::pair<std::string, std::string>> state = {{"center_khz", "915000"},
                                                                    {"paradigm_mode", "homomorphic"}};
    EXPECT_EQ(room.state, state);
    EXPECT_EQ(room.suggested_command,
              "zorvik-wave paradigm --mode homomorphic && zorvik-wave cowork --room hwy1-bigsur-marlpit");
    ASSERT_EQ(room.proposals.size(), 1u);
    EXPECT_EQ(room.proposals[0].seq, 3u);
    EXPECT_EQ(room.proposals[0].author, "");
    EXPECT_FALSE(room.proposals[0].committed);
    // Escrow splits into the settled and refunded parts: 72 + 278 = 350.
    EXPECT_EQ(room.escrow_uj, 350u);
    EXPECT_EQ(room.settled_uj, 72u);
    EXPECT_EQ(room.refunded_uj, 278u);
    EXPECT_TRUE(room.ok);
    EXPECT_EQ(room.status_line, "4-Surface Co-Work Active · 0 B tombstones · 1 AI proposal awaiting human sign-off.");
}

TEST(CoworkRoom, DerivedStateFoldsCommittedOpsInFirstSeenKeyOrder) {
    rf::CoworkRoom room;
    room.room_id = "r";
    // In clock order center comes first, then the mode as dna and quantum, then center as 2. Each
    // key keeps the place of its first op and the value of its last, although paradigm_mode leads
    // the incoming list.
    room.ops = {op(3, "a", 1, "paradigm_mode", "quantum"), op(1, "a", 1, "center", "1"),
                op(2, "a", 1, "paradigm_mode", "dna"), op(4, "a", 1, "center", "2")};
    // op() marks the op committed, so the flag is cleared afterwards. At clock 5 it would
    // otherwise make the mode reversible.
    room.ops.push_back(op(5, "a", 1, "paradigm_mode", "reversible"));
    room.ops.back().committed = false;  // uncommitted ops take no part in the state
    room.tombstone_bytes = 9;
    rf::derive_room_state(room);
    const std::vector<std::pair<std::string, std::string>> state = {{"center", "2"}, {"paradigm_mode", "quantum"}};
    EXPECT_EQ(room.state, state);
    EXPECT_EQ(room.tombstone_bytes, 0u);
    EXPECT_EQ(room.root_hash, base::blake3_hex(root_preimage(room.ops)));
    EXPECT_EQ(room.ops[0].clock, 1u);
    EXPECT_EQ(room.suggested_command, "zorvik-wave paradigm --mode quantum && zorvik-wave cowork --room r");

    rf::CoworkRoom empty;
    empty.room_id = "e";
    rf::derive_room_state(empty);
    EXPECT_EQ(empty.root_hash, kEmptyRoot);
    EXPECT_EQ(empty.suggested_command, "zorvik-wave paradigm --mode dna && zorvik-wave cowork --room e");
}

TEST(CoworkRoom, GoalRouting) {
    struct Case {
        std::string_view goal;
        std::string_view key, value;
    };
    // Words match anywhere in the goal and in either case, and the first matching row decides:
    // "quantum match" becomes a mode, not an antenna match. A goal that matches nothing, the empty
    // one included, ends as probabilistic.
    constexpr Case kCases[] = {
        {"Stage Homomorphic LWE blind relay aggregation", "paradigm_mode", "homomorphic"},
        {"archive as OLIGO", "paradigm_mode", "dna"},
        {"quantum match", "paradigm_mode", "quantum"},  // rows are tried in order
        {"DNA and quantum", "paradigm_mode", "dna"},
        {"fredkin", "paradigm_mode", "reversible"},
        {"Stochastic", "paradigm_mode", "thermodynamic"},
        {"aerial", "paradigm_mode", "neuromorphic"},  // contains "aer"
        {"match the antenna", "vna_match", "14.9nH_shunt_4.2pF_series"},
        {"", "paradigm_mode", "probabilistic"},
        {"cellular", "paradigm_mode", "probabilistic"},  // "cellular" alone is no hold
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.goal);
        rf::CoworkRoom room = rf::build_cowork_room();
        rf::stage_cowork_goal(room, c.goal);
        ASSERT_EQ(room.proposals.size(), 2u);
        const rf::CoworkOp& p = room.proposals[1];
        EXPECT_EQ(p.key, c.key);
        EXPECT_EQ(p.value, c.value);
        // One above the seeded proposal's 3. The clock fits 100 + seq here and in the bare room
        // below, where it is 101 for seq 1.
        EXPECT_EQ(p.seq, 4u);
        EXPECT_EQ(p.clock, 104u);
        EXPECT_EQ(p.actor, "zorvik-ai");
        EXPECT_EQ(p.author, "");
        EXPECT_TRUE(p.ai_proposed);
        EXPECT_FALSE(p.committed);
        EXPECT_EQ(p.op_id, base::blake3_hex(id_preimage(p)));
        EXPECT_EQ(rf::check_status_text(room.code), "PASS");
        EXPECT_EQ(room.status_line, "Staged AI Co-Work op #4 (" + std::string(c.key) + "=" + std::string(c.value) +
                                        ") · 42/250 uJ settled · awaiting human approval.");
        // On top of the seeded totals come 250 escrowed, 42 settled and 208 refunded: 350 + 250 =
        // 600, 72 + 42 = 114, 278 + 208 = 486.
        EXPECT_EQ(room.escrow_uj, 600u);
        EXPECT_EQ(room.settled_uj, 114u);
        EXPECT_EQ(room.refunded_uj, 486u);
    }
    rf::CoworkRoom room = rf::build_cowork_room();
    rf::stage_cowork_goal(room, "match");
    EXPECT_EQ(room.proposals[1].note, "Synthesize 50-Ohm L-network match dropping VSWR 1.08:1 -> 1.05:1 cleanly.");

    // An empty room stages seq 1 at clock 101.
    rf::CoworkRoom bare;
    rf::stage_cowork_goal(bare, "dna");
    ASSERT_EQ(bare.proposals.size(), 1u);
    EXPECT_EQ(bare.proposals[0].seq, 1u);
    EXPECT_EQ(bare.proposals[0].clock, 101u);
}

TEST(CoworkRoom, HoldAndApproval) {
    for (std::string_view goal : {"scan 875 MHz", "CELLULAR SCAN please", "  Cellular Scan  "}) {
        SCOPED_TRACE(goal);
        rf::CoworkRoom room = rf::build_cowork_room();
        rf::stage_cowork_goal(room, goal);
        EXPECT_EQ(rf::check_status_text(room.code), "E0406");
        EXPECT_EQ(room.proposals.size(), 1u);
        EXPECT_EQ(room.status_line,
                  "E0406 statutory hold: 824-894 MHz cellular sweep blocked per 47 USC 302a(d); 246 uJ escrow "
                  "refunded.");
        // The held goal still books 250 uJ: 4 settle, 72 + 4 = 76, and 246 come back, 278 + 246 =
        // 524.
        EXPECT_EQ(room.escrow_uj, 600u);
        EXPECT_EQ(room.settled_uj, 76u);
        EXPECT_EQ(room.refunded_uj, 524u);
        // A hold sets the code but does not make the room fail.
        EXPECT_TRUE(room.ok);

        // Approval after a hold commits the seeded proposal #3.
        ASSERT_TRUE(rf::approve_last_proposal(room));
        EXPECT_TRUE(room.proposals.empty());
        ASSERT_EQ(room.ops.size(), 3u);
        const rf::CoworkOp& committed = room.ops.back();
        EXPECT_EQ(committed.seq, 3u);
        EXPECT_EQ(committed.author, "cli-op (desktop)");
        EXPECT_TRUE(committed.committed);
        // Approval keeps the mark that an AI proposed the op. Neither this flag, the author nor
        // the committed flag is hashed, so the id stays valid.
        EXPECT_TRUE(committed.ai_proposed);
        EXPECT_EQ(committed.op_id, base::blake3_hex(id_preimage(committed)));
        EXPECT_EQ(room.state.back(), (std::pair<std::string, std::string>{"paradigm_mode", "probabilistic"}));
        EXPECT_EQ(room.root_hash, base::blake3_hex(root_preimage(room.ops)));
        EXPECT_EQ(room.status_line,
                  "Committed AI proposal #3 via cli-op on desktop · root " + room.root_hash.substr(0, 12) + "..");
        EXPECT_FALSE(rf::approve_last_proposal(room));  // nothing left to approve
    }

    rf::CoworkRoom room = rf::build_cowork_room();
    rf::stage_cowork_goal(room, "thermodynamic");
    ASSERT_TRUE(rf::approve_last_proposal(room));
    ASSERT_EQ(room.proposals.size(), 1u);
    EXPECT_EQ(room.proposals[0].seq, 3u);  // the earlier proposal keeps waiting
    EXPECT_EQ(room.ops.back().seq, 4u);
    EXPECT_EQ(room.suggested_command,
              "zorvik-wave paradigm --mode thermodynamic && zorvik-wave cowork --room hwy1-bigsur-marlpit");
}

TEST(CollabSync, SeededRunIsCommutative) {
    const rf::CollabSyncReport r = rf::run_collab_sync();
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.op_count, 4u);
    EXPECT_EQ(r.tombstone_bytes, 0u);
    EXPECT_EQ(r.root_ab, r.root_ba);

    // The merged log, rebuilt here from its fields: 101 op-vesk, 102 field-brix,
    // 110 field-brix (dna), 110 tech-ravn.
    const std::vector<rf::CoworkOp> expected = {
        op(101, "op-vesk", 1, "center_khz", "915000"), op(102, "field-brix", 2, "paradigm_mode", "homomorphic"),
        op(110, "field-brix", 11, "paradigm_mode", "dna"), op(110, "tech-ravn", 10, "az_deg", "130")};
    // At clock 110 the actor name decides before seq, so the op with seq 11 precedes the one with
    // seq 10.
    EXPECT_EQ(r.root_ab, base::blake3_hex(root_preimage(expected)));
    // A fixed value as well, because the rebuilt root would move along with a change to these
    // helpers or to blake3_hex.
    EXPECT_EQ(r.root_ab, "75fcc1bdce6000a3bfc95b4a91035463acbe5db4ca307388adf20343e1efb017");

    const auto root_digest = base::blake3_digest(r.root_ab);
    EXPECT_EQ(r.wire_delta_hex,
              "5a5743470001"
              "0004" +
                  base::hex_encode_lower(std::span(root_digest).first(16)));
    EXPECT_EQ(r.summary, "3-Surface ZWCG Merge: COMMUTATIVE == BIT-EXACT · 4 ops · 0 B tombstones · hash " +
                             r.root_ab.substr(0, 12) + "..");
}

}  // namespace cowork_test
}  // namespace
