// continuum: one scenario engine chosen by --mode with its receipt prefix, or all five
// as a self-test whose header states the verdict.
#include <string>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/engines/continuum.hpp"

namespace cli {

int cmd_continuum(Args args) {
    std::string_view mode = "self-test";  // matched byte for byte: not trimmed, not lower-cased
    OptionScanner scan(args);
    while (scan.next())
        if (const auto value = scan.value("--mode")) mode = *value;

    if (const rf::ContinuumMode chosen = rf::continuum_mode(mode); chosen != rf::ContinuumMode::SelfTest) {
        const rf::ContinuumModeRun run = rf::run_continuum_mode(chosen);
        out_line("{} [receipt {}]", run.summary, run.blake3_receipt.substr(0, 12));
        return run.passed ? 0 : 1;
    }

    // The verdict comes first, so the header never claims a pass that the status denies.
    const rf::ContinuumSelfTest run = rf::run_continuum_self_test();
    const int status = rf::continuum_self_test_status(run);
    std::string text = status == 0 ? "continuum self-test PASS\n" : "continuum self-test FAIL\n";
    for (const std::string* summary :
         {&run.otfs.summary, &run.grand.summary, &run.multi_orbit.summary, &run.tile.summary, &run.ris.summary}) {
        text += "  ";
        text += *summary;
        text += '\n';
    }
    out_write(text);
    return status;
}

}  // namespace cli
