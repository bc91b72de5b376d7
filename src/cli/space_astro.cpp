// space-astro: GNSS/astronomy observing mode line, and on request the FITS header of the
// hydrogen-line spectrometer as a side file.
#include <optional>
#include <string>

#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/sensing/space_astro.hpp"

namespace cli {
namespace {

constexpr uint8_t kDefaultPrn = 7;

struct SpaceAstroOptions {
    std::string mode = "hi_21cm_astro";  // trimmed and lower-cased; printed whatever it is
    uint8_t prn = kDefaultPrn;           // the library raises 0 to 1 and lowers 33.. to 32
    std::optional<std::string_view> fits_out;
};

}  // namespace

int cmd_space_astro(Args args) {
    SpaceAstroOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto mode = scan.value("--mode")) {
            opt.mode = base::normalize_choice(*mode);
        } else if (const auto prn = scan.value("--prn")) {
            opt.prn = unsigned_or<uint8_t>(*prn, kDefaultPrn);
        } else if (const auto path = scan.value("--fits-out")) {
            opt.fits_out = *path;
        }
    }
    out_line("{}", rf::run_space_astro(opt.mode, opt.prn).line);
    if (!opt.fits_out) return 0;
    if (const auto written = write_side_file(*opt.fits_out, rf::fits_header_text()); !written) {
        err_line("failed to write FITS `{}`: {}", *opt.fits_out, written.error());
        return 1;
    }
    out_line("wrote NASA FITS header to {}", *opt.fits_out);
    return 0;
}

}  // namespace cli
