// collab-sync: the three-surface merge demonstration, its verdict and its wire delta.
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "rf/collab/cowork.hpp"

namespace cli {

int cmd_collab_sync(Args /*args: none are read*/) {
    const rf::CollabSyncReport report = rf::run_collab_sync();
    out_write(fmt::format("{}\n  ZWCG Wire Delta: {}\n", report.summary, report.wire_delta_hex));
    return report.converged && report.tombstone_bytes == 0 ? 0 : 1;
}

}  // namespace cli
