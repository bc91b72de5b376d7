// tdr-osl: one coax fault scenario, corrected with OSL unless asked not to; prints its summary.
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/vna/tdr.hpp"

namespace cli {
namespace {

constexpr uint8_t kDefaultVfPct = 66;

struct TdrOslOptions {
    std::string_view preset = "water_ingress_420cm";  // passed on as given: the scenario matches it
    uint8_t vf_pct = kDefaultVfPct;                   // clamped by the scenario
    bool osl = true;
};

}  // namespace

int cmd_tdr_osl(Args args) {
    TdrOslOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto preset = scan.value("--preset")) {
            opt.preset = *preset;
        } else if (const auto vf = scan.value("--vf")) {
            opt.vf_pct = unsigned_or<uint8_t>(*vf, kDefaultVfPct);
        } else if (scan.flag("--no-osl")) {
            opt.osl = false;
        }
    }
    const rf::TdrReport report = rf::run_tdr_osl_scenario(opt.preset, opt.vf_pct, opt.osl);
    out_line("{}", report.summary);
    return 0;
}

}  // namespace cli
