// antenna: element geometry and figures of merit for one antenna kind, and on request
// its NEC-2 deck.
#include <optional>
#include <span>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/planning/antenna.hpp"
#include "rf/units/frequency.hpp"

namespace cli {
namespace {

// Both defaults serve twice, as starting values in AntennaOptions and as the fallback argument
// when an option's text is parsed, so a change here reaches both uses.
constexpr double kDefaultFreqMhz = 915.0;
constexpr uint8_t kDefaultElements = 5;

struct AntennaOptions {
    rf::AntennaKind kind = rf::AntennaKind::YagiUda;
    double freq_mhz = kDefaultFreqMhz;
    uint8_t elements = kDefaultElements;
    // A view, not a copy: the text it points at must outlive the last message that prints the
    // path. Unset means no deck is built or written.
    std::optional<std::string_view> nec_out;
};

}  // namespace

int cmd_antenna(Args args) {
    AntennaOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--kind")) {
            // Unlike the two numeric defaults, this one is spelled out here and in AntennaOptions,
            // so both must change together.
            opt.kind = choose<rf::AntennaKindName>(*v, rf::ANTENNA_KINDS, rf::AntennaKind::YagiUda);
        } else if (const auto f = scan.value("--freq-mhz")) {
            opt.freq_mhz = decimal_or(*f, kDefaultFreqMhz);
        } else if (const auto e = scan.value("--elements")) {
            opt.elements = unsigned_or<uint8_t>(*e, kDefaultElements);
        } else if (const auto p = scan.value("--nec-out")) {
            opt.nec_out = *p;
        }
    }

    const rf::AntennaDesign design = rf::design_antenna(opt.kind, rf::mhz_to_khz(opt.freq_mhz), opt.elements);
    // Printed before the deck is tried, so a failed write returns 1 with the summary already out.
    out_line("{}", rf::antenna_summary(design));
    if (!opt.nec_out) return 0;
    if (const auto written = write_side_file(*opt.nec_out, rf::antenna_nec_deck(design)); !written) {
        err_line("failed to write NEC-2 deck `{}`: {}", *opt.nec_out, written.error());
        return 1;
    }
    out_line("wrote NEC-2 deck to {}", *opt.nec_out);
    return 0;
}

}  // namespace cli
