// match-s1p and match-s2p: the Touchstone L-network match at a chosen frequency, of the
// built-in 1-port sweep or of a 2-port file, with the match as a SPICE netlist.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "base/number_text.hpp"
#include "rf/units/frequency.hpp"
#include "rf/mission/presets.hpp"
#include "base/text.hpp"
#include "rf/vna/touchstone.hpp"

namespace cli {
namespace {

constexpr double kDefaultFreqMhz = 915.0;

}  // namespace

int cmd_match_s1p(Args args) {
    double freq_mhz = kDefaultFreqMhz;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto value = scan.value("--freq-mhz")) freq_mhz = decimal_or(*value, kDefaultFreqMhz);
    }
    const rf::TouchstoneMatch m = rf::analyze_touchstone_s1p(rf::BUILTIN_S1P_SWEEP, rf::mhz_to_khz(freq_mhz));
    out_line("{}", m.summary);
    return 0;
}

int cmd_match_s2p(Args args) {
    double freq_mhz = kDefaultFreqMhz;
    std::optional<std::string_view> file;
    std::optional<std::string_view> spice_out;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto value = scan.value("--freq-mhz")) freq_mhz = decimal_or(*value, kDefaultFreqMhz);
        else if (const auto path = scan.value("--file")) file = *path;
        else if (const auto path = scan.value("--spice-out")) spice_out = *path;
    }

    std::string text(rf::BUILTIN_S2P_SWEEP);
    if (file) {
        // The whole text is needed: a file over the cap is refused, a stream read up to it.
        InputFile input(*file);
        const std::span<const uint8_t> bytes = input.whole();
        if (!input.ok()) {
            err_line("failed to read `{}`: {}", *file, input.status().error());
            return 1;
        }
        text.assign(bytes.begin(), bytes.end());
        if (!base::is_valid_utf8(text)) {
            err_line("failed to read `{}`: invalid UTF-8", *file);
            return 1;
        }
    }

    const rf::S2pMatchReport report = rf::match_touchstone_s2p(text, rf::mhz_to_khz(freq_mhz));
    out_write(fmt::format("{}\nL-Match: {}\nPi-Match: {}\nT-Match: {}\n", report.summary, report.l_match,
                          report.pi_match, report.t_match));
    if (!spice_out) return 0;
    if (const auto written = write_side_file(*spice_out, report.netlist); !written) {
        err_line("failed to write SPICE `{}`: {}", *spice_out, written.error());
        return 1;
    }
    out_line("wrote SPICE netlist to {}", *spice_out);
    return 0;
}

}  // namespace cli
