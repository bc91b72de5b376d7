// scpi: the bench SCPI sequence of one instrument role in one line, and on request the
// script file; a centre in the protected band is refused (status 1) instead.
#include <optional>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/units/frequency.hpp"
#include "rf/vna/scpi_script.hpp"

namespace cli {
namespace {

constexpr double kDefaultFreqMhz = 915.0;

struct ScpiOptions {
    rf::ScpiRole role = rf::ScpiRole::VnaS2p;
    double freq_mhz = kDefaultFreqMhz;
    std::optional<std::string_view> out;
};

}  // namespace

int cmd_scpi(Args args) {
    ScpiOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--role")) {
            opt.role = choose<rf::ScpiRoleName>(*v, rf::SCPI_ROLES, rf::ScpiRole::VnaS2p);
        } else if (const auto f = scan.value("--freq-mhz")) {
            opt.freq_mhz = decimal_or(*f, kDefaultFreqMhz);
        } else if (const auto p = scan.value("--out")) {
            opt.out = *p;
        }
    }

    const rf::ScpiSequence seq = rf::build_scpi_sequence(opt.role, rf::mhz_to_khz(opt.freq_mhz));
    out_line("{}", seq.summary);
    // A refusal fails the run even when its one-line script is written.
    int status = seq.refused ? 1 : 0;
    if (!opt.out) return status;
    if (const auto written = write_side_file(*opt.out, seq.script); !written) {
        err_line("failed to write SCPI script `{}`: {}", *opt.out, written.error());
        return 1;
    }
    out_line("wrote SCPI script to {}", *opt.out);
    return status;
}

}  // namespace cli
