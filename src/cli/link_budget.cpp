// link-budget: the budget of one corridor hop in one line, and on request the corridor
// document of its two-node deployment.
#include <optional>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/planning/link_budget.hpp"

namespace cli {
namespace {

// Works out one hop from a profile, a distance and an obstacle value, each put back to its default
// when its text is unusable. The summary line goes out before the optional document is written, so
// a failed write still leaves the budget on standard output and ends with status 1.
constexpr double kDefaultObstacleM = 8.0;

struct LinkBudgetOptions {
    // An index into rf::LINK_PROFILES, used as it stands, so each value in the choice table must
    // be a valid position there.
    size_t profile = rf::kDefaultLinkProfile;
    uint32_t distance_m = rf::kDefaultHopDistanceM;
    double obstacle_m = kDefaultObstacleM;
    // Unset when the option is absent; an empty string as its argument still counts as given and
    // leads to a write.
    std::optional<std::string_view> kdl_out;
};

}  // namespace

int cmd_link_budget(Args args) {
    LinkBudgetOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--profile")) {
            opt.profile = choose<rf::LinkProfileChoice>(*v, rf::LINK_PROFILE_CHOICES, rf::kDefaultLinkProfile);
        } else if (const auto d = scan.value("--distance-m")) {
            opt.distance_m = unsigned_or<uint32_t>(*d, rf::kDefaultHopDistanceM);
        } else if (const auto o = scan.value("--obstacle-m")) {
            opt.obstacle_m = decimal_or(*o, kDefaultObstacleM);
        } else if (const auto p = scan.value("--kdl-out")) {
            opt.kdl_out = *p;
        }
    }

    const rf::LinkBudget budget = rf::compute_link_budget(rf::LINK_PROFILES[opt.profile], opt.distance_m,
                                                          rf::obstacle_dm_from_m(opt.obstacle_m));
    out_line("{}", rf::link_budget_summary(budget));
    if (!opt.kdl_out) return 0;
    if (const auto written = write_side_file(*opt.kdl_out, rf::corridor_document(budget)); !written) {
        err_line("failed to write KDL `{}`: {}", *opt.kdl_out, written.error());
        return 1;
    }
    out_line("wrote synthesized corridor.kdl to {}", *opt.kdl_out);
    return 0;
}

}  // namespace cli
