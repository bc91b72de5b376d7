// isac-ntn: the ISAC, NTN SIB19 and O-RAN slicing sections as three summary lines, or as
// one JSON report with --json.
#include <string>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "cli/report_json.hpp"
#include "rf/engines/isac_ntn.hpp"

namespace cli {

int cmd_isac_ntn(Args args) {
    bool json = false;  // the exact flag, wherever it stands; everything else is ignored
    OptionScanner scan(args);
    while (scan.next())
        if (scan.flag("--json")) json = true;

    const rf::IsacNtnReport report = rf::run_isac_ntn();
    if (json) {
        out_write(pretty_json(report_json(report)));
    } else {
        out_write(report.isac.summary + "\n" + report.ntn_sib19.summary + "\n" + report.oran_slice.summary + "\n");
    }
    return report.ok ? 0 : 1;
}

}  // namespace cli
