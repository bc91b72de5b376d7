// dtn-fhss: the custody bundle, FHSS, STBC and OMP sections as four summary lines, or
// as one JSON report with --json.
#include <string>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "cli/report_json.hpp"
#include "rf/engines/dtn_fhss.hpp"

namespace cli {

int cmd_dtn_fhss(Args args) {
    bool json = false;  // the exact flag, wherever it stands; everything else is ignored
    OptionScanner scan(args);
    while (scan.next())
        if (scan.flag("--json")) json = true;

    const rf::DtnFhssReport report = rf::run_dtn_fhss();
    if (json) {
        out_write(pretty_json(report_json(report)));
    } else {
        std::string text;
        for (const std::string* summary :
             {&report.dtn_bpv7.summary, &report.fhss.summary, &report.mimo_stbc.summary, &report.omp_sparse.summary}) {
            text += *summary;
            text += '\n';
        }
        out_write(text);
    }
    return report.ok ? 0 : 1;
}

}  // namespace cli
