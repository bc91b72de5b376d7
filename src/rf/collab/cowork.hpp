// The co-work room: a shared key/value state changed by appending operations to a log.
// Every op carries a BLAKE3 id, every log a BLAKE3 root; two logs merge by union and a
// stable sort, so both merge orders give the same log and root.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rf/checks/check_status.hpp"

namespace rf {

struct CoworkOp {
    std::string actor;       // who made the op
    std::string surface;     // device class it came from
    std::string actor_kind;  // "human" or "ai-proposed"
    std::string author;      // the signer; empty while an AI proposal waits
    std::string key;
    std::string value;
    std::string note;
    std::string op_id;  // hash_cowork_op of this op, 64 lowercase hex digits
    uint64_t clock = 0;
    uint32_t seq = 0;  // also the proposal number users see
    uint32_t escrow_uj = 0;
    uint32_t settled_uj = 0;
    bool ai_proposed = false;
    bool committed = false;

    bool operator==(const CoworkOp&) const = default;
};

struct CoworkSurface {
    std::string actor;
    std::string role;
    std::string device;
    std::string title;
    bool online = false;
};

struct CoworkRoom {
    std::string room_id;
    std::string root_hash;
    CheckStatus code = CheckStatus::Pass;  // E0406 after a statutory hold
    std::vector<CoworkSurface> surfaces;
    std::vector<std::pair<std::string, std::string>> state;  // first-seen key order
    std::vector<CoworkOp> ops;                               // the committed log, sorted
    std::vector<CoworkOp> proposals;                         // AI proposals awaiting sign-off, in staging order
    std::string suggested_command;
    std::string status_line;
    uint64_t tombstone_bytes = 0;
    uint32_t escrow_uj = 0;
    uint32_t settled_uj = 0;
    uint32_t refunded_uj = 0;
    bool ok = false;
};

struct MergeResult {
    std::vector<CoworkOp> ops;
    std::string root_hash;
    uint64_t tombstone_bytes = 0;
};

struct CollabSyncReport {
    std::string root_ab;
    std::string root_ba;
    std::string wire_delta_hex;  // 24-byte ZWCG delta, 48 hex digits
    std::string summary;
    uint64_t tombstone_bytes = 0;
    uint64_t op_count = 0;
    bool converged = false;
};

// BLAKE3 of seq (u32 LE), clock (u64 LE), actor, key, value: the op id.
std::string hash_cowork_op(const CoworkOp& op);

// BLAKE3 over every op in list order of clock (u64 LE), actor, seq (u32 LE), key, value.
std::string hash_op_log(std::span<const CoworkOp> ops);

// Stable sort by clock, then actor byte by byte, then seq.
void sort_op_log(std::vector<CoworkOp>& ops);

// Union of a then b (first copy of an op id wins), sorted; the inputs are not changed.
MergeResult merge_op_logs(std::span<const CoworkOp> a, std::span<const CoworkOp> b);

std::vector<CoworkOp> clone_op_log(std::span<const CoworkOp> ops);

// Sorts the log and refolds state, tombstones, root and suggested command.
void derive_room_state(CoworkRoom& room);

// The seeded room: four surfaces, two committed ops and one AI proposal.
CoworkRoom build_cowork_room();

// Turns a free-text goal into an AI proposal, or into a statutory hold when the goal
// asks for the protected cellular band; sets the room's status line either way.
void stage_cowork_goal(CoworkRoom& room, std::string_view goal);

// Commits the last staged proposal under the desktop operator's signature and sets the
// status line. False (room unchanged) when nothing waits for approval.
bool approve_last_proposal(CoworkRoom& room);

// The 24-byte ZWCG wire delta as 48 hex digits: "ZWCG", 00 01, the op count modulo
// 65536 as 16-bit big-endian, then the first 16 bytes of BLAKE3 of the root's hex text.
std::string zwcg_wire_delta_hex(uint64_t op_count, std::string_view root_hex);

// Merges two logs both ways and reports whether the orders agree, with the wire delta
// of merge(a, b).
CollabSyncReport sync_op_logs(std::span<const CoworkOp> log_a, std::span<const CoworkOp> log_b);

// The three-surface merge demonstration: the seeded room's log plus a tablet op against
// the same log plus a phone op.
CollabSyncReport run_collab_sync();

}  // namespace rf
