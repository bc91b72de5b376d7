// paradigm: runs one paradigm demonstration and prints its headline, summary and the
// encoded and decoded texts.
#include <string_view>

#include "base/number_text.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/frontier/paradigms.hpp"

namespace cli {

// Takes a mode and an SNR, runs the demonstration once and looks up the mode it reports in the
// catalog to number the headline. The exit status follows the run's own ok flag.
int cmd_paradigm(Args args) {
    constexpr int32_t kDefaultSnrX10 = 120;
    std::string_view mode = "dna";
    int32_t snr_x10 = kDefaultSnrX10;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--mode")) {
            mode = *v;
        } else if (const auto s = scan.value("--snr-db")) {
            const auto db = base::parse_decimal_literal(*s);
            // Held in tenths of a dB: "12.5" becomes 125, and a product beyond int32_t is clamped
            // to its limit instead of overflowing.
            snr_x10 = db ? base::saturate_cast<int32_t>(*db * 10.0) : kDefaultSnrX10;
        }
    }

    const auto catalog = rf::build_paradigm_catalog();
    const rf::ParadigmRun run = rf::run_paradigm(mode, snr_x10, 45, 3);
    // Counted from 1, so a match at index 2 prints 3; it stays 1 when no key equals the reported
    // mode.
    size_t position = 1;
    for (size_t i = 0; i < catalog.size(); ++i) {
        if (catalog[i].key == run.mode) {
            position = i + 1;
            break;
        }
    }
    out_write(fmt::format("[{}/{} Frontier Paradigms] {}\n  {}\n  Encoded: {}\n  Decoded: {}\n", position,
                          catalog.size(), run.headline, run.summary, run.encoded, run.decoded));
    return run.ok ? 0 : 1;
}

}  // namespace cli
