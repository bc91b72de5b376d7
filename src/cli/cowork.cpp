// cowork: turns a free-text goal into an AI proposal in the seeded co-work room (or a
// statutory hold for the protected cellular band) and optionally approves it at once.
#include <string_view>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/collab/cowork.hpp"

namespace cli {

int cmd_cowork(Args args) {
    std::string_view goal = "Stage Homomorphic LWE blind relay aggregation";
    bool approve = false;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--goal")) goal = *v;
        else if (scan.flag("--approve")) approve = true;
    }

    rf::CoworkRoom room = rf::build_cowork_room();
    rf::stage_cowork_goal(room, goal);
    out_line("{}", room.status_line);
    if (approve && rf::approve_last_proposal(room)) out_line("{}", room.status_line);
    // A hold is reported in the status line; the room itself never fails.
    return room.ok ? 0 : 1;
}

}  // namespace cli
